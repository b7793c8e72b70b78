#pragma once
// trawlix-harvest run as a program, with a settings store of its own.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "harvest/image_record.h"
#include "support/fixture_site.h"
#include "support/http_env.h"
#include "support/temp_dir.h"

namespace trawlix {

struct RunResult {
  int exitCode = -1;
  std::string errors;
};

class HarvestCliTest : public ::testing::Test {
 protected:
  HarvestCliTest() { testing::ClearProxyEnvironment(); }

  // Runs the harvester with an empty settings store of its own.
  // The harvester reads the test's own (empty) settings, never the machine's.
  void UseOwnSettings(QProcess& process) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(dir.File("config")));
    environment.insert("HOME", QString::fromStdString(dir.path()));
    process.setProcessEnvironment(environment);
  }

  RunResult Run(const QStringList& args, int timeoutMs = 60000) {
    QProcess process;
    UseOwnSettings(process);
    process.start(TRAWLIX_HARVEST_PATH, args);
    EXPECT_TRUE(process.waitForFinished(timeoutMs));
    return {process.exitCode(), process.readAllStandardError().toStdString()};
  }

  std::set<std::string> Saved(const std::string& folder) const {
    std::set<std::string> names;
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      // The record of where the images came from is no image.
      if (entry.path().filename() == TImageRecord::kFileName) continue;
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  std::set<std::string> ResultLines() const {
    std::set<std::string> lines;
    std::istringstream text(testing::ReadFile(dir.File("results.txt")));
    for (std::string line; std::getline(text, line);) {
      EXPECT_TRUE(line.ends_with('\r')) << line;
      if (line.ends_with('\r')) line.pop_back();
      lines.insert(line);
    }
    return lines;
  }

  QStringList FixtureArgs(const std::string& startUrl) const {
    return {"--save-path",   QString::fromStdString(dir.File("saved")),
            "--results",     QString::fromStdString(dir.File("results.txt")),
            "--timeout",     "1",
            "--depth",       "3",
            "--url-exclude", "ads",
            "--no-size",     QString::fromStdString(startUrl)};
  }

  testing::TempDir dir;
};

}  // namespace trawlix
