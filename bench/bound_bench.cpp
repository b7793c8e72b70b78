// What a hostile server can make a harvest spend: trawlix-harvest against a page that never
// ends and an image that never ends, with the default caps (a page is read up to 32 MB, an
// image fails past 256 MB). Prints the harvester's peak memory (ru_maxrss), its time and
// what it left on disk.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/http_env.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using trawlix::testing::LoopbackServer;
using trawlix::testing::Route;

struct Outcome {
  int exitCode = -1;
  long peakKb = 0;
  double seconds = 0;
};

Outcome Harvest(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  Outcome outcome;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return outcome;
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.peakKb = usage.ru_maxrss;
  return outcome;
}

uintmax_t BytesLeft(const std::string& folder) {
  uintmax_t bytes = 0;
  if (!std::filesystem::exists(folder)) return 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  return bytes;
}

}  // namespace

int main() {
  trawlix::testing::ClearProxyEnvironment();
  LoopbackServer server;
  Route endlessPage = Route::Page(std::string(65536, 'p'));
  endlessPage.endless = true;
  server.Add("/endless.html", endlessPage);
  server.Add("/image.html", Route::Page("<img src=\"/endless.png\"> x"));
  Route endlessImage = Route::Image(65536, "image/png");
  endlessImage.endless = true;
  server.Add("/endless.png", endlessImage);

  std::printf("%-14s %10s %10s %12s %6s\n", "case", "peak MB", "seconds", "left on disk", "exit");
  for (const char* path : {"/endless.html", "/image.html"}) {
    trawlix::testing::TempDir dir;
    const Outcome outcome = Harvest(
        {TRAWLIX_HARVEST_PATH, "--save-path", dir.File("saved"), "--no-size", server.Url(path)});
    std::printf("%-14s %10.1f %10.2f %12ju %6d\n", path, static_cast<double>(outcome.peakKb) / 1024,
                outcome.seconds, BytesLeft(dir.File("saved")), outcome.exitCode);
  }
  return 0;
}
