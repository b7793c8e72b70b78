// The pixel-size filter on a gallery site: ten gallery pages, each with four photos (1-3 MB,
// 2000x1500 and up), eight previews (300x200, 100-200 KB, progressive JPEG and PNG) and
// four icons (32x32), served on loopback. The same harvest runs with and without
// --min-pixels 800x600, three times each in the same run; the figures are the medians of
// the image bytes the harvester read (its own count), the bytes it kept on disk and the
// time. wget2, when installed, harvests the same site for comparison: it can only filter by
// name, so it fetches everything.
//
// The bodies are real headers (the JPEG and PNG frame headers encoders write) followed by
// random bytes: the harvester reads sizes from headers and never decodes an image.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/http_env.h"
#include "support/image_headers.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace {

using trawlix::testing::LoopbackServer;
using trawlix::testing::Route;
using trawlix::testing::TempDir;
namespace t = trawlix::testing;

constexpr int kGalleries = 10;

// Totals that Build gathers while adding images; main derives the lowest possible read share from
// them.
struct Site {
  size_t bytes = 0;  // of every image
  size_t photoBytes = 0;
  int images = 0;
  int photos = 0;
};

// Pads head with random bytes up to size; a head already longer than size comes back whole. The
// generator is shared, so each call continues its sequence and bodies of one kind still differ.
std::string Body(const std::string& head, size_t size, std::mt19937& random) {
  std::string body = head;
  body.reserve(size);
  while (body.size() < size) body.push_back(static_cast<char>(random()));
  return body;
}

Site Build(LoopbackServer& server) {
  // The fixed seed yields the same sizes and bytes on every start, so figures from separate runs
  // describe the same site: 160 images, 40 of them photos.
  std::mt19937 random(7);
  Site site;
  std::string index = "<html><body>";
  const auto image = [&](const std::string& path, const std::string& type, std::string body,
                         bool photo) {
    // The size is counted before the body is moved into the route; afterwards it could no longer
    // be relied on.
    site.bytes += body.size();
    site.photoBytes += photo ? body.size() : 0;
    site.photos += photo;
    ++site.images;
    server.Add(path, Route::Page(std::move(body), type));
    return "<img src=\"" + path + "\">\n";
  };
  for (int g = 0; g < kGalleries; ++g) {
    const std::string prefix = "/g" + std::to_string(g) + "/";
    std::string page = "<html><body>";
    for (int p = 0; p < 4; ++p) {
      // From 1,000,000 to 2,999,999 bytes.
      const size_t size = 1'000'000 + static_cast<size_t>(random() % 2'000'000);
      const bool jpeg = p % 2 == 0;
      // Even p gives a JPEG, 2000x1500 for p = 0 and 3000x2100 for p = 2; odd p gives a PNG of
      // 3000x2000. All of them pass 800x600.
      const std::string head =
          jpeg ? t::JpegHead(2000 + 500 * p, 1500 + 300 * p, 12000) : t::PngHead(3000, 2000);
      // The link and the image tag name the same URL, so a photo is reachable both ways but is
      // added and counted once.
      page += "<a href=\"" + prefix + "photo" + std::to_string(p) + (jpeg ? ".jpg" : ".png") +
              "\">" +
              image(prefix + "photo" + std::to_string(p) + (jpeg ? ".jpg" : ".png"),
                    jpeg ? "image/jpeg" : "image/png", Body(head, size, random), true) +
              "</a>";
    }
    for (int p = 0; p < 8; ++p) {
      const size_t size = 100'000 + static_cast<size_t>(random() % 100'000);
      const bool jpeg = p % 2 == 0;
      const std::string head = jpeg ? t::JpegHead(300, 200, 2000) : t::PngHead(300, 200);
      page += image(prefix + "preview" + std::to_string(p) + (jpeg ? ".jpg" : ".png"),
                    jpeg ? "image/jpeg" : "image/png", Body(head, size, random), false);
    }
    // Two GIFs and two PNGs of 1,500 bytes each, far below the pixel limit.
    for (int p = 0; p < 4; ++p) {
      const bool gif = p % 2 == 0;
      page += image(prefix + "icon" + std::to_string(p) + (gif ? ".gif" : ".png"),
                    gif ? "image/gif" : "image/png",
                    Body(gif ? t::GifHead(32, 32) : t::PngHead(32, 32), 1500, random), false);
    }
    server.Add(prefix + "index.html", Route::Page(page + "</body></html>"));
    index += "<a href=\"" + prefix + "index.html\">gallery</a>\n";
  }
  // The index holds links only; every image sits one level down, which is why the harvests go two
  // levels deep.
  server.Add("/index.html", Route::Page(index + "</body></html>"));
  return site;
}

struct Run {
  double seconds = 0;
  double megabytesRead = 0;  // as the harvester counts them
  size_t keptBytes = 0;
  size_t kept = 0;
};

// Sums the regular files below folder and sets files to their number. files is cleared first, so a
// folder that was never created reports zero for both.
size_t FolderBytes(const std::string& folder, size_t& files) {
  size_t bytes = 0;
  files = 0;
  if (!std::filesystem::exists(folder)) return 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.starts_with(".")) continue;  // the record
    bytes += entry.file_size();
    ++files;
  }
  return bytes;
}

// Each call gets a fresh folder for output and configuration, so no run finds images saved by an
// earlier one. The order of the redirections matters: stderr first goes to the pipe, then stdout
// alone to /dev/null. Swapped, both would be discarded and no summary could be read.
Run Harvest(const std::string& url, const std::string& filter) {
  TempDir dir;
  const std::string command = "XDG_CONFIG_HOME=" + dir.File("config") +
                              " " TRAWLIX_HARVEST_PATH " --save-path " + dir.File("out") +
                              " --depth 2 --no-size --no-url-exclude " + filter + " " + url +
                              " 2>&1 >/dev/null";
  Run run;
  const auto start = std::chrono::steady_clock::now();
  FILE* output = ::popen(command.c_str(), "r");
  std::string text;
  std::array<char, 4096> buffer{};
  // fgets returns at most 4,095 characters at a time; appending the pieces joins longer lines
  // again. Reading goes on until the harvester closes its end, and the clock stops after pclose
  // has waited for it.
  while (output != nullptr && std::fgets(buffer.data(), buffer.size(), output) != nullptr) {
    text += buffer.data();
  }
  if (output != nullptr) ::pclose(output);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Takes the number between the last ", " and the phrase: from "..., 12.5 MB of images read" atof
  // gets 12.5 and stops at the space. Without the phrase megabytesRead stays 0 and the output is
  // printed instead.
  const size_t at = text.rfind(" MB of images read");
  if (at != std::string::npos) {
    run.megabytesRead = std::atof(text.substr(text.rfind(", ", at) + 2).c_str());
  } else {
    std::fprintf(stderr, "no summary from the harvester:\n%s\n", text.c_str());
  }
  run.keptBytes = FolderBytes(dir.File("out"), run.kept);
  return run;
}

Run Wget2(const std::string& url) {
  TempDir dir;
  Run run;
  const auto start = std::chrono::steady_clock::now();
  const std::string command = "wget2 -q -r -l2 --max-threads=8 -A jpg,png,gif -P " +
                              dir.File("out") + " " + url + " >/dev/null 2>&1";
  // A failure is only reported; the run still counts, with whatever it left on disk.
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "wget2 failed\n");
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.keptBytes = FolderBytes(dir.File("out"), run.kept);
  run.megabytesRead = static_cast<double>(run.keptBytes) / 1e6;  // it keeps all it reads
  return run;
}

// Needs at least one run. Time and megabytes read are medians taken separately, so they may come
// from different runs; the kept figures belong to the run with the median time. The vector is a
// copy, so sorting leaves the caller's order alone.
Run Median(std::vector<Run> runs) {
  const auto middle = [&](auto key) {
    std::sort(runs.begin(), runs.end(),
              [&](const Run& a, const Run& b) { return key(a) < key(b); });
    // Returned by value, so the first result survives the second sort. With three runs this is
    // index 1: 1.2, 1.0 and 1.1 seconds give 1.1.
    return runs[runs.size() / 2];
  };
  Run median = middle([](const Run& r) { return r.seconds; });
  median.megabytesRead = middle([](const Run& r) { return r.megabytesRead; }).megabytesRead;
  return median;
}

}  // namespace

int main() {
  t::ClearProxyEnvironment();
  LoopbackServer server;
  const Site site = Build(server);
  const std::string url = server.Url("/index.html");
  std::printf("site: %d images, %.1f MB; %d photos of %.1f MB\n\n", site.images,
              static_cast<double>(site.bytes) / 1e6, site.photos,
              static_cast<double>(site.photoBytes) / 1e6);
  std::printf("%-34s %8s %9s %9s %8s\n", "harvest", "images", "read MB", "kept MB", "seconds");
  const auto show = [](const char* name, const Run& run) {
    std::printf("%-34s %8zu %9.1f %9.1f %8.3f\n", name, run.kept, run.megabytesRead,
                static_cast<double>(run.keptBytes) / 1e6, run.seconds);
  };
  std::vector<Run> all, filtered, wget2;
  const bool haveWget2 = std::system("command -v wget2 >/dev/null 2>&1") == 0;
  // The variants take turns within each repetition, so a slow spell of the machine does not fall
  // on one of them alone.
  for (int repetition = 0; repetition < 3; ++repetition) {
    all.push_back(Harvest(url, ""));
    filtered.push_back(Harvest(url, "--min-pixels 800x600"));
    if (haveWget2) wget2.push_back(Wget2(url));
  }
  const Run without = Median(all);
  const Run with = Median(filtered);
  show("trawlix, no filter", without);
  show("trawlix, --min-pixels 800x600", with);
  if (haveWget2) show("wget2 (keeps everything)", Median(wget2));
  // The floor is the photos' share of all bytes, as the filter must let them through. With
  // averages near 2 MB and 150 KB, 40 photos make about 80 MB and 80 previews about 12 MB, so
  // roughly 0.87.
  std::printf("\nwith the filter / without: read %.2f, time %.2f; the least it could read: %.2f\n",
              with.megabytesRead / without.megabytesRead, with.seconds / without.seconds,
              static_cast<double>(site.photoBytes) / static_cast<double>(site.bytes));
  return 0;
}
