// A whole harvest of a generated site (61 pages over three levels, 244 images) served on
// loopback, timed in the same run against curl fetching the same URL list (connections
// kept warm, eight at once) and, when installed, wget2 harvesting the same site:
//   - plain HTTP without latency;
//   - plain HTTP with a fixed latency before every answer, against the physical limit of the
//     job's parallelism: the larger of pages x L / 3 (three page fetches at once), images x
//     L / 8 (eight downloads at once) and depth x L (one level after the other);
//   - HTTPS through a relay that gives the path a round-trip time (handshakes included).
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/latency_relay.h"
#include "bench/run_command.h"
#include "support/http_env.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace {

using trawlix::testing::LoopbackServer;
using trawlix::testing::Route;
using trawlix::testing::TempDir;

constexpr int kSections = 10;
constexpr int kPagesPerSection = 5;
constexpr int kImagesPerPage = 4;
constexpr int kDepth = 3;

struct Site {
  int pages = 0;
  int images = 0;
  std::vector<std::string> paths;  // every page and image, for curl's URL list
};

// The image tags of one page; each image is added to the server as its own route.
std::string Images(const std::string& prefix, LoopbackServer& server, int latencyMs,
                   std::vector<std::string>& paths) {
  static const char* kTypes[] = {"jpg", "png", "gif", "jpeg"};
  Route image;
  image.contentType = "image/jpeg";
  image.body = std::string(10000, 'i');
  image.delayBeforeHeadMs = latencyMs;
  std::string html;
  for (int i = 0; i < kImagesPerPage; ++i) {
    const std::string path = "/img/" + prefix + "_" + std::to_string(i) + "." + kTypes[i];
    image.body.replace(0, path.size(), path);  // each its own content: none is a copy
    server.Add(path, image);
    paths.push_back(path);
    html += "<img src=\"" + path + "\">\n";
  }
  return html;
}

Site Build(LoopbackServer& server, int latencyMs) {
  Site site;
  const auto page = [&](const std::string& path, const std::string& body) {
    Route route;
    route.body = "<html><body>" + body + "</body></html>";
    route.delayBeforeHeadMs = latencyMs;
    server.Add(path, route);
    site.paths.push_back(path);
    ++site.pages;
  };
  std::string index = Images("index", server, latencyMs, site.paths);
  for (int s = 0; s < kSections; ++s) {
    const std::string section = "s" + std::to_string(s);
    index += "<a href=\"/" + section + ".html\">section</a>\n";
    std::string body = Images(section, server, latencyMs, site.paths);
    for (int p = 0; p < kPagesPerSection; ++p) {
      const std::string name = section + "p" + std::to_string(p);
      body += "<a href=\"/" + name + ".html\">page</a>\n";
      page("/" + name + ".html",
           Images(name, server, latencyMs, site.paths) + "<a href=\"/index.html\">home</a>");
    }
    page("/" + section + ".html", body);
  }
  page("/index.html", index);
  site.images = (1 + kSections + kSections * kPagesPerSection) * kImagesPerPage;
  return site;
}

using trawlix::bench::Seconds;

size_t CountImages(const std::string& folder) {
  size_t count = 0;
  if (!std::filesystem::exists(folder)) return 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.find('_') != std::string::npos) ++count;
  }
  return count;
}

// curl fetching every URL of the site from a list, eight transfers at once.
double CurlList(const Site& site, const std::string& base, const TempDir& dir,
                const std::string& caFile) {
  std::string list;
  for (size_t i = 0; i < site.paths.size(); ++i) {
    list += "url = \"" + base + site.paths[i] + "\"\noutput = \"" +
            dir.File("curl/" + std::to_string(i)) + "\"\n";
  }
  std::filesystem::create_directories(dir.File("curl"));
  trawlix::testing::WriteFile(dir.File("curl.cfg"), list);
  return Seconds("curl -s --no-progress-meter --parallel --parallel-max 8 " +
                 (caFile.empty() ? "" : "--cacert " + caFile + " ") + "-K " + dir.File("curl.cfg") +
                 " 2>/dev/null");
}

struct Case {
  const char* name;
  int answerDelayMs;  // the server waits this long before each answer
  int roundTripMs;    // a relay gives the path this round trip
  bool tls;
};

}  // namespace

int main() {
  trawlix::testing::ClearProxyEnvironment();
  const bool haveWget2 = std::system("command -v wget2 >/dev/null 2>&1") == 0;
  const auto& certificates = trawlix::testing::Certificates();
  std::printf("%-24s %6s %7s %9s %9s %9s %9s %8s %8s %8s\n", "case", "pages", "images", "limit s",
              "trawlix s", "curl s", "wget2 s", "/limit", "/curl", "/wget2");
  const Case cases[] = {{"http, no latency", 0, 0, false},
                        {"http, 50 ms per answer", 50, 0, false},
                        {"https, 30 ms round trip", 0, 30, true}};
  for (const Case& c : cases) {
    auto server = c.tls
                      ? std::make_unique<LoopbackServer>(trawlix::testing::TlsSettings{
                            certificates.certificateFile, certificates.keyFile, {"http/1.1"}, true})
                      : std::make_unique<LoopbackServer>();
    const Site site = Build(*server, c.answerDelayMs);
    std::unique_ptr<trawlix::bench::LatencyRelay> relay;
    if (c.roundTripMs > 0) {
      relay = std::make_unique<trawlix::bench::LatencyRelay>(server->Port(), c.roundTripMs);
    }
    const std::string base = std::string(c.tls ? "https" : "http") + "://127.0.0.1:" +
                             std::to_string(relay ? relay->Port() : server->Port());
    const std::string caFile = c.tls ? certificates.caFile : "";
    const int latency = c.answerDelayMs;
    const double limit = std::max({site.pages * latency / 3.0, site.images * latency / 8.0,
                                   kDepth * static_cast<double>(latency)}) /
                         1000.0;
    TempDir dir;
    const std::string url = base + "/index.html";
    const double trawlix =
        Seconds("XDG_CONFIG_HOME=" + dir.File("config") + " " TRAWLIX_HARVEST_PATH " --save-path " +
                dir.File("trawlix") +
                " --depth 3 --no-size --no-url-include --no-url-exclude "
                "--no-page-include --no-page-exclude --max-pages 100000 --max-images 100000 " +
                (caFile.empty() ? "" : "--ca-file " + caFile + " ") + url + " 2>/dev/null");
    const size_t saved = CountImages(dir.File("trawlix"));
    const size_t trawlixConnections = relay ? relay->Connections() : 0;
    const double curl = CurlList(site, base, dir, caFile);
    double wget2 = 0;
    size_t wgetSaved = 0;
    if (haveWget2) {
      wget2 = Seconds("wget2 -q -r -l3 --max-threads=8 -A gif,jpg,jpeg,png,bmp,xbm " +
                      (caFile.empty() ? "" : "--ca-certificate=" + caFile + " ") + "-P " +
                      dir.File("wget2") + " " + url + " >/dev/null 2>&1");
      wgetSaved = CountImages(dir.File("wget2"));
    }
    const auto ratio = [](double a, double b) {
      return b > 0 ? std::to_string(a / b).substr(0, 4) : std::string("-");
    };
    std::printf("%-24s %6d %7d %9.3f %9.3f %9.3f %9s %8s %8s %8s\n", c.name, site.pages,
                site.images, limit, trawlix, curl,
                haveWget2 ? std::to_string(wget2).substr(0, 5).c_str() : "-",
                ratio(trawlix, limit).c_str(), ratio(trawlix, curl).c_str(),
                haveWget2 ? ratio(trawlix, wget2).c_str() : "-");
    if (saved != static_cast<size_t>(site.images)) {
      std::fprintf(stderr, "trawlix saved %zu of %d images\n", saved, site.images);
    }
    if (haveWget2 && wgetSaved != static_cast<size_t>(site.images)) {
      std::fprintf(stderr, "wget2 saved %zu of %d images\n", wgetSaved, site.images);
    }
    if (relay) {
      std::printf("%-24s connections through the relay: Trawlix %zu, curl and wget2 %zu\n", "",
                  trawlixConnections, relay->Connections() - trawlixConnections);
    }
  }
  return 0;
}
