#include <sys/stat.h>

#include "harvest/keep_stages.h"
#include "platform/sha256.h"

namespace trawlix {

bool KeptFileHolds(const ImageFacts& held) {
  struct stat info {};
  if (::stat(held.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (held.bytes > 0 && info.st_size != held.bytes) return false;
  // Not touched since it was recorded: it holds what it held then. Touched: its bytes tell.
  const std::optional<time_t> recorded = TImageRecord::TimeOf(held.time);
  if (recorded && info.st_mtime <= *recorded) return true;
  return FileSha256(held.path) == held.sha256;
}

std::optional<ImageFacts> KeptCopyOf(const ImageFacts& image, const TImageRecord* record) {
  const ImageFacts* held = record != nullptr ? record->BySha256(image.sha256) : nullptr;
  // A copy whose file has gone or changed since is no copy: this one is kept.
  if (held == nullptr || !KeptFileHolds(*held)) return std::nullopt;
  // The URL goes into the record with the file that holds its content: a later job skips it
  // without a download. Its page and element say what it is there, not the first copy's.
  ImageFacts same = *held;
  same.url = image.url;
  same.page = image.page;
  same.tag = image.tag;
  same.attribute = image.attribute;
  same.alt = image.alt;
  same.title = image.title;
  same.time.clear();
  return same;
}

}  // namespace trawlix
