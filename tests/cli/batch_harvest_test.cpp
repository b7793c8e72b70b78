// Batches at scale, run as a user runs them: jobs side by side (--jobs), a stop in the middle
// of them, and a batch split into shards run as separate processes into one save path.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/harvest_cli_fixture.h"
#include "support/event_loop.h"
#include "support/loopback_server.h"

namespace trawlix {
namespace {

using testing::LoopbackServer;
using testing::Route;
using testing::TempDir;

class BatchHarvestTest : public HarvestCliTest {
 protected:
  // Sites on 127.0.0.1, 127.0.0.2, ...: each a few start pages, each page with two images of
  // its own and one image the host's pages share, and a link to a page with one more image.
  void ServeSites(int count, int startPages) {
    for (int s = 0; s < count; ++s) {
      auto server = std::make_unique<LoopbackServer>("127.0.0." + std::to_string(s + 1));
      server->Add("/logo.png", Route::Image(300, "image/png"));
      for (int p = 0; p < startPages; ++p) {
        const std::string n = std::to_string(p);
        server->Add(
            "/" + n + ".html",
            Route::Page("<img src=\"/logo.png\"> <img src=\"/" + n + "a.png\"> <img src=\"/" + n +
                        "b.gif\"> <a href=\"/more" + n + ".html\">m</a>"));
        server->Add("/more" + n + ".html", Route::Page("<img src=\"/" + n + "c.png\"> x"));
        server->Add("/" + n + "a.png", Route::Image(500, "image/png"));
        server->Add("/" + n + "b.gif", Route::Image(400, "image/gif"));
        server->Add("/" + n + "c.png", Route::Image(600, "image/png"));
      }
      servers.push_back(std::move(server));
    }
    // The hosts take turns in the list.
    std::string list;
    for (int p = 0; p < startPages; ++p) {
      for (const auto& server : servers)
        list += server->Url("/" + std::to_string(p) + ".html") + "\n";
    }
    testing::WriteFile(dir.File("list.txt"), list);
  }

  QStringList BatchArgs(const std::string& savePath, QStringList extra = {}) const {
    return QStringList{"--save-path",
                       QString::fromStdString(savePath),
                       "--input-file",
                       QString::fromStdString(dir.File("list.txt")),
                       "--no-size",
                       "--timeout",
                       "30",
                       "--depth",
                       "2"} +
           extra;
  }

  // Every file under a save path, by its path in it, with its bytes; the records apart.
  static std::map<std::string, std::string> Files(const std::string& savePath) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(savePath)) {
      if (!entry.is_regular_file() || entry.path().filename() == TImageRecord::kFileName) continue;
      files[std::filesystem::relative(entry.path(), savePath).string()] =
          testing::ReadFile(entry.path().string());
    }
    return files;
  }

  // Each folder's record is whole: a line an image there, every line an entry, no URL twice.
  static void ExpectRecordsWhole(const std::string& savePath) {
    for (const auto& folder : std::filesystem::directory_iterator(savePath)) {
      SCOPED_TRACE(folder.path().string());
      std::istringstream record(
          testing::ReadFile((folder.path() / std::string(TImageRecord::kFileName)).string()));
      std::set<std::string> urls;
      std::set<std::string> files;
      for (std::string line; std::getline(record, line);) {
        const auto entry = TImageRecord::FromLine(line, "");
        ASSERT_TRUE(entry) << line;
        EXPECT_TRUE(urls.insert(entry->url).second) << entry->url;
        files.insert(entry->path.substr(1));
      }
      size_t images = 0;
      for (const auto& file : std::filesystem::directory_iterator(folder.path())) {
        if (file.path().filename() != TImageRecord::kFileName) ++images;
      }
      EXPECT_EQ(files.size(), images);
      EXPECT_TRUE(testing::PartialFiles(folder.path().string()).empty());
    }
  }

  std::vector<std::unique_ptr<LoopbackServer>> servers;
};

// Six sites with --jobs 3 save what they save one job at a time.
TEST_F(BatchHarvestTest, JobsSideBySideSaveWhatOneAtATimeSaves) {
  ServeSites(6, 2);
  TempDir one;
  TempDir three;
  const RunResult alone = Run(BatchArgs(one.path(), {"--jobs", "1"}));
  ASSERT_EQ(alone.exitCode, 0) << alone.errors;
  const RunResult sideBySide = Run(BatchArgs(three.path(), {"--jobs", "3"}));
  ASSERT_EQ(sideBySide.exitCode, 0) << sideBySide.errors;
  const auto saved = Files(one.path());
  // Six sites of two start pages: (1 + 3 + 3) images each.
  EXPECT_EQ(saved.size(), 6u * 7u);
  EXPECT_EQ(Files(three.path()), saved);
  ExpectRecordsWhole(three.path());
  // A summary a job.
  size_t done = 0;
  for (size_t at = 0; (at = sideBySide.errors.find("Done: ", at)) != std::string::npos; ++at) {
    ++done;
  }
  EXPECT_EQ(done, 12u) << sideBySide.errors;
}

// Four shards run as four processes into one save path save what one unsharded run saves,
// each host's pages in one shard alone.
TEST_F(BatchHarvestTest, FourShardsSaveWhatOneRunSaves) {
  ServeSites(4, 3);
  TempDir whole;
  const RunResult unsharded = Run(BatchArgs(whole.path()));
  ASSERT_EQ(unsharded.exitCode, 0) << unsharded.errors;

  TempDir shared;
  std::vector<std::unique_ptr<QProcess>> shards;
  for (int k = 0; k < 4; ++k) {
    auto process = std::make_unique<QProcess>();
    UseOwnSettings(*process);
    QStringList args = BatchArgs(shared.path());
    if (k == 0) {
      // As a Kubernetes Indexed Job starts its first worker.
      QProcessEnvironment environment = process->processEnvironment();
      environment.insert("JOB_COMPLETION_INDEX", "0");
      process->setProcessEnvironment(environment);
      args << "--shards"
           << "4";
    } else {
      args << "--shard" << QString("%1/4").arg(k);
    }
    process->start(TRAWLIX_HARVEST_PATH, args);
    shards.push_back(std::move(process));
  }
  std::map<int, std::string> said;
  for (int k = 0; k < 4; ++k) {
    ASSERT_TRUE(shards[k]->waitForFinished(60000));
    said[k] = shards[k]->readAllStandardError().toStdString();
    EXPECT_EQ(shards[k]->exitCode(), 0) << said[k];
  }
  EXPECT_EQ(Files(shared.path()), Files(whole.path()));
  EXPECT_EQ(Files(shared.path()).size(), 4u * 10u);
  ExpectRecordsWhole(shared.path());
  // 127.0.0.1 to .4 fall to shards 0, 1, 3 and 3: shard 2 has nothing to do, and says so.
  EXPECT_NE(said[2].find("falls to shard 2 of 4"), std::string::npos) << said[2];
  EXPECT_NE(said[3].find("/127.0.0.3\n"), std::string::npos) << said[3];
  EXPECT_NE(said[3].find("/127.0.0.4\n"), std::string::npos) << said[3];
  EXPECT_EQ(said[0].find("/127.0.0.2\n"), std::string::npos) << said[0];
}

// A stop while three jobs download ends them all, and leaves no partial file anywhere.
TEST_F(BatchHarvestTest, AStopEndsEveryJobSideBySide) {
  std::string list;
  for (int s = 0; s < 3; ++s) {
    auto server = std::make_unique<LoopbackServer>("127.0.0." + std::to_string(s + 1));
    Route slow = Route::Image(400000, "image/png");
    slow.chunkSize = 1000;
    slow.delayBetweenChunksMs = 50;
    server->Add("/slow.png", slow);
    server->Add("/", Route::Page("<img src=\"slow.png\"> x"));
    list += server->Url("/") + "\n";
    servers.push_back(std::move(server));
  }
  testing::WriteFile(dir.File("list.txt"), list);
  TempDir out;
  QProcess process;
  UseOwnSettings(process);
  process.start(TRAWLIX_HARVEST_PATH, BatchArgs(out.path(), {"--jobs", "3"}));
  const auto folder = [&](int s) { return out.File("127.0.0." + std::to_string(s + 1)); };
  // All three downloads are under way at once.
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        for (int s = 0; s < 3; ++s) {
          if (testing::PartialFiles(folder(s)).empty()) return false;
        }
        return true;
      },
      30000));
  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitCode(), 143);
  const std::string errors = process.readAllStandardError().toStdString();
  size_t interrupted = 0;
  for (size_t at = 0; (at = errors.find("Interrupted: ", at)) != std::string::npos; ++at) {
    ++interrupted;
  }
  EXPECT_EQ(interrupted, 3u) << errors;
  for (int s = 0; s < 3; ++s) {
    EXPECT_TRUE(testing::PartialFiles(folder(s)).empty());
    EXPECT_FALSE(std::filesystem::exists(folder(s) + "/slow.png"));
  }
}

}  // namespace
}  // namespace trawlix
