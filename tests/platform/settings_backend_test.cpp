/*
 * Checks the ini file behind the settings: opening, reading, writing and the choice of its path. A
 * backend is made for one path and OpenKey hands out a handle on it. In these tests the handle is
 * not null even where nothing can be read or stored, so trouble shows later, as a value that does
 * not exist or as an exception from ReadString or WriteString.
 */
#include "platform/settings_backend.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/errors.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace trawlix {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

// Nothing exists below dir yet, so opening must make both folder levels and the file before a
// value is written.
TEST(IniSettingsBackend, OpeningCreatesTheKeyAndItsFolder) {
  TempDir dir;
  IniSettingsBackend backend(dir.File("cfg/Trawlix/Trawlix.conf"));
  auto key = backend.OpenKey();
  ASSERT_NE(key, nullptr);
  EXPECT_FALSE(key->ValueExists("maxpage"));
  EXPECT_TRUE(std::filesystem::exists(dir.File("cfg/Trawlix/Trawlix.conf")));
}

// What is no readable regular file is never read (a FIFO would hang the start): its values
// read as absent, so the defaults load, and a write fails naming the value.
TEST(IniSettingsBackend, WhatIsNoRegularFileReadsAsEmptyAndRefusesWrites) {
  TempDir dir;
  WriteFile(dir.File("plainfile"), "x");
  std::filesystem::create_directories(dir.File("isdir"));
  // Without a real FIFO the third path would merely be absent, and a write there could succeed.
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  // A folder cannot be made below a plain file, whoever runs the test.
  for (const char* path : {"plainfile/Trawlix/Trawlix.conf", "isdir", "fifo"}) {
    IniSettingsBackend backend(dir.File(path));
    const auto key = backend.OpenKey();
    ASSERT_NE(key, nullptr) << path;
    EXPECT_FALSE(key->ValueExists("maxpage")) << path;
    EXPECT_THROW(key->WriteString("maxpage", "5"), TrawlixError) << path;
    // The location is the path asked for even when it cannot be used, so a message can name it.
    EXPECT_EQ(backend.Location(), dir.File(path));
  }
}

// A file the user may only read (a managed home) is read all the same.
TEST(IniSettingsBackend, AReadOnlyFileIsRead) {
  TempDir dir;
  WriteFile(dir.File("Trawlix.conf"), "[General]\nmaxpage=77\n");
  // The write permission goes only after the text is in place.
  std::filesystem::permissions(dir.File("Trawlix.conf"), std::filesystem::perms::owner_read);
  IniSettingsBackend backend(dir.File("Trawlix.conf"));
  const auto key = backend.OpenKey();
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->ReadString("maxpage"), "77");
}

// Each text holds something ini syntax could change: separators, outer blanks that may be trimmed,
// a leading @ that marks a typed value, backslashes, quotes, line breaks. 0025 must keep its
// zeros, because the backend stores text and does not convert numbers.
TEST(IniSettingsBackend, StringsRoundTripCharacterForCharacter) {
  TempDir dir;
  IniSettingsBackend backend(dir.File("Trawlix.conf"));
  const std::string values[] = {"",
                                "ads;doubleclick",
                                "  leading and trailing  ",
                                "a,b, c",
                                "@Variant(odd)",
                                "c:\\myimages\\",
                                "quote \" and = and ; and # and [x]",
                                "caf\xc3\xa9 \xe6\x97\xa5",
                                "0025",
                                "line\nbreak\ttab"};
  int i = 0;
  for (const std::string& value : values) {
    const std::string name = "value" + std::to_string(i++);
    // The handle is a temporary, destroyed at the end of this statement. The value is then read
    // through a second one, so it has to come from the backend and not from the key that took it.
    backend.OpenKey()->WriteString(name, value);
    auto key = backend.OpenKey();
    ASSERT_TRUE(key->ValueExists(name)) << name;
    EXPECT_EQ(key->ReadString(name), value) << name;
  }
}

// A bare comma makes a list and @Variant a typed value. Neither is turned into text: ReadString
// throws and names the value, while the plain entry in the same file still reads.
TEST(IniSettingsBackend, AValueThatIsNotAPlainStringIsAnInvalidDataType) {
  TempDir dir;
  const std::string path = dir.File("Trawlix.conf");
  WriteFile(path, "[General]\nlist=a, b\ntyped=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\nplain=7\n");
  IniSettingsBackend backend(path);
  auto key = backend.OpenKey();
  EXPECT_EQ(key->ReadString("plain"), "7");
  for (const char* name : {"list", "typed"}) {
    try {
      key->ReadString(name);
      ADD_FAILURE() << name << " read as a string";
    } catch (const TrawlixError& error) {
      EXPECT_EQ(error.what(), "Invalid data type for '" + std::string(name) + "'");
    }
  }
}

TEST(IniSettingsBackend, DefaultFileFollowsXdgConfigHome) {
  ScopedEnv home("HOME", "/home/u");
  {
    // The block ends this override before the relative one below is set.
    ScopedEnv xdg("XDG_CONFIG_HOME", "/tmp/somewhere");
    EXPECT_EQ(IniSettingsBackend::DefaultFilePath(), "/tmp/somewhere/Trawlix/Trawlix.conf");
  }
  ScopedEnv relative("XDG_CONFIG_HOME", "relative");  // not absolute: ignored, as XDG says
  EXPECT_EQ(IniSettingsBackend::DefaultFilePath(), "/home/u/.config/Trawlix/Trawlix.conf");
}

}  // namespace
}  // namespace trawlix
