// What the tests of trawlix-harvest with the real headless browser share: a fixture site on
// 127.0.0.1, the stored render options, a harvester started with them, and the browser's
// processes told apart by a folder only the test uses.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harvest/image_record.h"
#include "render/render_settings.h"
#include "support/event_loop.h"
#include "support/fixture_site.h"
#include "support/http_env.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace trawlix::testing {

struct RunningProcess {
  pid_t pid;
  std::string commandLine;  // its arguments, NULs as they stand
};

// The running processes whose command line names marker (a folder only this test uses).
inline std::vector<RunningProcess> ProcessesNaming(const std::string& marker) {
  std::vector<RunningProcess> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream file(std::string("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    if (text.str().find(marker) != std::string::npos) {
      found.push_back({static_cast<pid_t>(std::stol(entry->d_name)), text.str()});
    }
  }
  ::closedir(proc);
  return found;
}

// The main browser process among them (its helpers carry a --type); 0 when there is none.
inline pid_t BrowserPid(const std::string& marker) {
  for (const RunningProcess& process : ProcessesNaming(marker)) {
    if (process.commandLine.find("--remote-debugging-pipe") != std::string::npos &&
        process.commandLine.find("--type=") == std::string::npos) {
      return process.pid;
    }
  }
  return 0;
}

class RenderHarvestTest : public ::testing::Test {
 protected:
  RenderHarvestTest() {
    testing::ClearProxyEnvironment();
    std::filesystem::create_directories(dir.File("tmp"));
    std::filesystem::create_directories(dir.File("config/Trawlix"));
    testing::ServeRenderSite(server, other);
    // A script that never comes: its page never ends loading.
    Route never = Route::Page("", "text/javascript");
    never.delayBeforeHeadMs = 600000;
    server.Add("/hang.js", never);
  }

  void SkipWithoutBrowser() {
    if (FindBrowserExecutable().empty()) GTEST_SKIP() << "the headless browser is not installed";
  }

  // The stored render options: the sandbox off (CI runs as root), and time enough that
  // every page ends by the quiet rule on a busy machine.
  void Store(int renderSeconds, const std::string& more = "") {
    testing::WriteFile(dir.File("config/Trawlix/Trawlix.conf"),
                       "[General]\nrendersandbox=0\nrendertimeout=" +
                           std::to_string(renderSeconds) + "\nrenderdeadline=30\n" + more);
  }

  // Every image of the fixture site: in the HTML of the plain pages, made by the scripts of
  // the others.
  static std::set<std::string> AllImages() {
    return {"static.png",   "json-1.png",   "json-2.png",    "api-1.png",     "api-2.png",
            "scroll-1.png", "scroll-2.png", "scroll-3.png",  "lazy-1.png",    "lazy-2.png",
            "shadow-1.png", "shadow-2.png", "gallery-1.png", "gallery-2.png", "blog-1.png"};
  }

  void StartHarvester(QProcess& process, const std::string& start, const QStringList& extra,
                      const char* render = "always") {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(dir.File("config")));
    environment.insert("HOME", QString::fromStdString(dir.path()));
    // The browser's profile is made here: its processes can be told by this folder.
    environment.insert("TMPDIR", QString::fromStdString(Marker()));
    process.setProcessEnvironment(environment);
    QStringList arguments = {"--save-path", QString::fromStdString(dir.File("out")), "--render",
                             render};
    arguments << extra << QString::fromStdString(server.Url(start));
    process.start(TRAWLIX_HARVEST_PATH, arguments);
    ASSERT_TRUE(process.waitForStarted());
  }

  std::string Marker() const { return dir.File("tmp"); }

  bool NoBrowserLeft() const { return ProcessesNaming(Marker()).empty(); }

  // A harvest of the page that never ends loading, once the browser is rendering it: the
  // browser's process.
  pid_t RenderingHangPage(QProcess& harvester) {
    Store(60);
    StartHarvester(harvester, "/hang.html", {"--depth", "2"});
    if (!testing::WaitUntil([&] { return Requested("/hang.js"); }, 120000)) return 0;
    return BrowserPid(Marker());
  }

  std::set<std::string> Saved() const {
    std::set<std::string> names;
    const std::string folder = dir.File("out/127.0.0.1");
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().filename() != TImageRecord::kFileName) {
        names.insert(entry.path().filename().string());
      }
    }
    return names;
  }

  bool Requested(const std::string& target) const {
    for (const auto& request : server.Requests()) {
      if (request.target == target) return true;
    }
    return false;
  }

  TempDir dir;
  LoopbackServer server;
  LoopbackServer other;
};

}  // namespace trawlix::testing
