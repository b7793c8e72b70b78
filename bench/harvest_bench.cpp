// A whole harvest of a generated site (61 pages over three levels, 244 images) served on
// loopback with a fixed latency per request, timed against the physical limit of the
// job's parallelism and, when installed, against wget2 on the same site in the same run.
//
// Physical limit at latency L: the larger of pages x L / 3 (three page fetches at once),
// images x L / 8 (eight downloads at once) and depth x L (one level after the other).
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/http_env.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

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
};

// The image tags of one page; each image is added to the server as its own route.
std::string Images(const std::string& prefix, LoopbackServer& server, int latencyMs) {
  static const char* kTypes[] = {"jpg", "png", "gif", "jpeg"};
  Route image;
  image.contentType = "image/jpeg";
  image.body = std::string(10000, 'i');
  image.delayBeforeHeadMs = latencyMs;
  std::string html;
  for (int i = 0; i < kImagesPerPage; ++i) {
    const std::string path = "/img/" + prefix + "_" + std::to_string(i) + "." + kTypes[i];
    server.Add(path, image);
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
    ++site.pages;
  };
  std::string index = Images("index", server, latencyMs);
  for (int s = 0; s < kSections; ++s) {
    const std::string section = "s" + std::to_string(s);
    index += "<a href=\"/" + section + ".html\">section</a>\n";
    std::string body = Images(section, server, latencyMs);
    for (int p = 0; p < kPagesPerSection; ++p) {
      const std::string name = section + "p" + std::to_string(p);
      body += "<a href=\"/" + name + ".html\">page</a>\n";
      page("/" + name + ".html",
           Images(name, server, latencyMs) + "<a href=\"/index.html\">home</a>");
    }
    page("/" + section + ".html", body);
  }
  page("/index.html", index);
  site.images = (1 + kSections + kSections * kPagesPerSection) * kImagesPerPage;
  return site;
}

double Seconds(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) std::fprintf(stderr, "command failed (%d): %s\n", status, command.c_str());
  return seconds;
}

size_t CountImages(const std::string& folder) {
  size_t count = 0;
  if (!std::filesystem::exists(folder)) return 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.find('_') != std::string::npos) ++count;
  }
  return count;
}

}  // namespace

int main() {
  trawlix::testing::ClearProxyEnvironment();
  const bool haveWget2 = std::system("command -v wget2 >/dev/null 2>&1") == 0;
  std::printf("%-8s %6s %7s %10s %10s %8s %10s %8s\n", "latency", "pages", "images", "limit s",
              "trawlix s", "ratio", "wget2 s", "ratio");
  for (const int latency : {0, 50}) {
    LoopbackServer server;
    const Site site = Build(server, latency);
    const double limit = std::max({site.pages * latency / 3.0, site.images * latency / 8.0,
                                   kDepth * static_cast<double>(latency)}) /
                         1000.0;
    TempDir dir;
    const std::string url = server.Url("/index.html");
    const double trawlix =
        Seconds("XDG_CONFIG_HOME=" + dir.File("config") + " " TRAWLIX_HARVEST_PATH " --save-path " +
                dir.File("trawlix") +
                " --depth 3 --no-size --no-url-include --no-url-exclude "
                "--no-page-include --no-page-exclude --max-pages 100000 --max-images 100000 " +
                url + " 2>/dev/null");
    const size_t saved = CountImages(dir.File("trawlix"));
    double wget2 = 0;
    size_t wgetSaved = 0;
    if (haveWget2) {
      wget2 = Seconds("wget2 -q -r -l3 --max-threads=8 -A gif,jpg,jpeg,png,bmp,xbm -P " +
                      dir.File("wget2") + " " + url + " >/dev/null 2>&1");
      wgetSaved = CountImages(dir.File("wget2"));
    }
    std::printf("%-8s %6d %7d %10.3f %10.3f %8s %10s %8s\n",
                (std::to_string(latency) + " ms").c_str(), site.pages, site.images, limit, trawlix,
                latency > 0 ? std::to_string(trawlix / limit).substr(0, 4).c_str() : "-",
                haveWget2 ? std::to_string(wget2).substr(0, 5).c_str() : "-",
                haveWget2 ? std::to_string(trawlix / wget2).substr(0, 4).c_str() : "-");
    if (saved != static_cast<size_t>(site.images)) {
      std::fprintf(stderr, "trawlix saved %zu of %d images\n", saved, site.images);
    }
    if (haveWget2 && wgetSaved != static_cast<size_t>(site.images)) {
      std::fprintf(stderr, "wget2 saved %zu of %d images\n", wgetSaved, site.images);
    }
  }
  return 0;
}
