// Page analysis on arbitrary bytes: the scan, the resolver, the link types and rules.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crawler/link_extractor.h"

namespace {

// Takes every event of a page analysis and drops it, so a run writes no results and follows no
// links. Its one check is in LinkFound.
class DiscardingSink final : public trawlix::TLinkSink {
 public:
  void LinkFound(trawlix::TLinkFound& link) override {
    // A link with an empty address stops the process here, which the fuzzer counts as a crash and
    // keeps the input for.
    if (link.UrlFound.empty()) __builtin_trap();
  }
  bool ResultsOpen() const override { return false; }
  void WriteResultLine(const std::string&) override {}
  void Follow(const std::string&, int32_t, int32_t) override {}
  void FollowStylesheet(const std::string&, int32_t, bool) override {}
  bool StopRequested() const override { return false; }
  bool Yield() override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trawlix::Tjobinfo job;
  job.filetypes = trawlix::ImageTypeSet::FromJoinedText("gifjpgjpegxbmpngbmp");
  job.burlexclude = true;
  job.urlexclude = {"ads"};
  DiscardingSink sink;
  trawlix::TLinkExtractor extractor(job, sink);
  trawlix::TCrackUrl page;
  page.Crack("http://fuzz.test:8080/dir/page.html");
  // The view borrows the fuzzer's bytes without a copy, and they need not end in a zero byte.
  extractor.AnalyzePage(page.Url(), 1, std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
