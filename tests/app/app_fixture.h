#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/mainform.h"
#include "jobs/search_engines.h"
#include "platform/file_ops.h"
#include "platform/settings_backend.h"
#include "platform/shell_open.h"
#include "support/fake_prompter.h"
#include "support/http_env.h"
#include "support/recording_shell.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace trawlix::testing {

// The window's services with a settings file of the test's own and fakes for the boxes
// and the desktop.
class AppTest : public ::testing::Test {
 protected:
  AppTest() { ClearProxyEnvironment(); }

  std::string ConfigFile() const { return dir.File("config/Trawlix/Trawlix.conf"); }
  void Store(const std::string& ini) {
    std::filesystem::create_directories(dir.File("config/Trawlix"));
    WriteFile(ConfigFile(), "[General]\n" + ini);
  }
  Tmainform& Window() {
    if (!window) {
      window = std::make_unique<Tmainform>(
          MainFormServices{shared,
                           transport,
                           prompter,
                           settings,
                           shell,
                           files,
                           clock,
                           {"http://yahoo.test", "http://google.test", &engines},
                           dir.path(),
                           browsers});
    }
    return *window;
  }

  TempDir dir;
  ScopedEnv home{"HOME", dir.path()};
  TPublicVar shared;
  TransferPool transport;
  FakePrompter prompter;
  IniSettingsBackend settings{dir.File("config/Trawlix/Trawlix.conf")};
  RecordingShell shell;
  LocalFileOperations files;
  SteadyClock clock;
  BrowserHost* browsers = nullptr;  // a test that renders sets it before the window is made
  EngineCatalog engines;            // the image searches described as data: none unless set
  std::unique_ptr<Tmainform> window;
};

}  // namespace trawlix::testing
