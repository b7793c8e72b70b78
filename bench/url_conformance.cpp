// Agreement with the WHATWG URL test data on the http(s) cases, as the URL goes on the wire
// (no fragment). The data file is given on the command line; it is not part of Trawlix.
//   url_conformance PATH/urltestdata.json [--misses]
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstring>
#include <string>

#include "transport/web_url.h"

namespace {

bool IsWeb(const std::string& text) {
  return text.rfind("http:", 0) == 0 || text.rfind("https:", 0) == 0;
}

std::string Cut(std::string href) {
  const size_t hash = href.find('#');
  if (hash != std::string::npos) href.resize(hash);
  return href;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: url_conformance urltestdata.json [--misses]\n");
    return 2;
  }
  const bool showMisses = argc > 2 && std::strcmp(argv[2], "--misses") == 0;
  QFile file(argv[1]);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  const QJsonArray cases = QJsonDocument::fromJson(file.readAll()).array();
  int total = 0;
  int agree = 0;
  for (const QJsonValue& value : cases) {
    if (!value.isObject()) continue;  // a comment line of the data
    const QJsonObject test = value.toObject();
    const std::string input = test.value("input").toString().toStdString();
    const std::string base =
        test.value("base").isString() ? test.value("base").toString().toStdString() : "";
    const bool failure = test.value("failure").toBool();
    const std::string href = test.value("href").toString().toStdString();
    // The http(s) cases: the expected URL is one, or a failure against an http(s) base or of
    // an http(s) input.
    const bool web = failure ? (IsWeb(base) || (base.empty() && IsWeb(input))) : IsWeb(href);
    if (!web) continue;
    // A base that is no http(s) URL is not one Trawlix resolves against.
    if (!base.empty() && !IsWeb(base)) continue;
    ++total;
    std::optional<trawlix::WebUrl> parsedBase;
    if (!base.empty()) parsedBase = trawlix::ParseWebUrl(base);
    const auto url = trawlix::ParseWebUrl(input, parsedBase ? &*parsedBase : nullptr);
    const std::string got = url ? url->WithoutFragment() : "(failure)";
    const std::string expected = failure ? "(failure)" : Cut(href);
    if (got == expected) {
      ++agree;
    } else if (showMisses) {
      std::printf("miss: input [%s] base [%s]\n  expected %s\n  got      %s\n", input.c_str(),
                  base.c_str(), expected.c_str(), got.c_str());
    }
  }
  std::printf("%d of %d http(s) cases agree (%.1f%%)\n", agree, total,
              total > 0 ? 100.0 * agree / total : 0.0);
  return 0;
}
