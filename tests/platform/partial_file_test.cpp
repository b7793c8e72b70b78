/*
 * Checks a file that is written under a hidden temporary name and gets its real name only when
 * committed. The order is Create, Write, CommitAs; a taken name leaves the file temporary, so a
 * commit under another name may follow, and an object destroyed before its commit removes its
 * file. The tests list the folder and read the files back, since what stands on the disk is what
 * counts.
 */
#include "platform/partial_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace trawlix {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Sorted because directory_iterator promises no order and the tests compare whole lists.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PartialFile, IsSeenUnderItsNameOnlyWhenCommitted) {
  TempDir dir;
  PartialFile file;
  ASSERT_TRUE(file.Create(dir.File("cat.jpg")));
  const std::string temp = fs::path(file.TemporaryPath()).filename().string();
  EXPECT_EQ(temp, ".cat.jpg." + std::to_string(::getpid()) + ".part");
  EXPECT_TRUE(PartialFile::IsTemporaryName(temp));
  ASSERT_TRUE(file.Write("GIF89a"));
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{temp});
  EXPECT_EQ(file.CommitAs(dir.File("cat.jpg")), PartialFile::Commit::Done);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"cat.jpg"});
  EXPECT_EQ(ReadFile(dir.File("cat.jpg")), "GIF89a");
}

TEST(PartialFile, NeverReplacesOrFollowsWhatIsThere) {
  TempDir dir;
  TempDir outside;
  WriteFile(dir.File("taken.jpg"), "old");
  // The link's target does not exist, so a check that follows links would take the name for free,
  // and writing through it would create a file in the other folder.
  fs::create_symlink(outside.File("escaped.jpg"), dir.File("dangling.jpg"));
  PartialFile file;
  ASSERT_TRUE(file.Create(dir.File("taken.jpg")));
  ASSERT_TRUE(file.Write("new"));
  EXPECT_EQ(file.CommitAs(dir.File("taken.jpg")), PartialFile::Commit::NameTaken);
  EXPECT_EQ(file.CommitAs(dir.File("dangling.jpg")), PartialFile::Commit::NameTaken);
  EXPECT_EQ(ReadFile(dir.File("taken.jpg")), "old");
  EXPECT_FALSE(fs::exists(outside.File("escaped.jpg")));
  // Still temporary: another name takes it.
  EXPECT_EQ(file.CommitAs(dir.File("1taken.jpg")), PartialFile::Commit::Done);
  EXPECT_EQ(ReadFile(dir.File("1taken.jpg")), "new");
  // A temporary name that is a link is never written through.
  const std::string trap = ".trap.jpg." + std::to_string(::getpid()) + ".part";
  // The link stands on the very name Create would otherwise use, so Create has to pick a different
  // one.
  fs::create_symlink(outside.File("trap.jpg"), dir.File(trap));
  PartialFile trapped;
  ASSERT_TRUE(trapped.Create(dir.File("trap.jpg")));
  EXPECT_NE(fs::path(trapped.TemporaryPath()).filename().string(), trap);
  EXPECT_FALSE(fs::exists(outside.File("trap.jpg")));
}

TEST(PartialFile, RemovesOnlyTheFileItMade) {
  TempDir dir;
  {
    // Never committed: leaving the block destroys the object, and the half-written file must go
    // with it.
    PartialFile dropped;
    ASSERT_TRUE(dropped.Create(dir.File("a.png")));
    ASSERT_TRUE(dropped.Write("half"));
  }
  EXPECT_TRUE(Names(dir.path()).empty());

  PartialFile file;
  ASSERT_TRUE(file.Create(dir.File("b.png")));
  const std::string temp = file.TemporaryPath();
  // Someone else's file now stands under the temporary name.
  fs::rename(temp, dir.File("moved.png"));
  WriteFile(temp, "theirs");
  // The path still exists but now leads to a different file, so the name alone is not enough to go
  // by. The commit must fail, and Discard must leave that file alone.
  EXPECT_EQ(file.CommitAs(dir.File("b.png")), PartialFile::Commit::Failed);
  file.Discard();
  EXPECT_EQ(ReadFile(temp), "theirs");
  EXPECT_FALSE(fs::exists(dir.File("b.png")));
}

TEST(PartialFile, LeftoversAreRemovedAndLiveDownloadsKept) {
  TempDir dir;
  WriteFile(dir.File(".dead.jpg.99999.part"), "crashed run");
  WriteFile(dir.File("keep.part"), "not hidden: an image of the user's");
  WriteFile(dir.File(".profile"), "not ours");
  PartialFile live;
  ASSERT_TRUE(live.Create(dir.File("live.jpg")));
  // Only the file with the id 99999 goes. The live one carries this process's id, keep.part has no
  // leading dot, and .profile has no .part ending.
  EXPECT_EQ(PartialFile::RemoveLeftovers(dir.path()), 1u);
  const std::vector<std::string> expected = {".live.jpg." + std::to_string(::getpid()) + ".part",
                                             ".profile", "keep.part"};
  EXPECT_EQ(Names(dir.path()), expected);
}

TEST(PartialFile, ALongNameStillFitsOneFileName) {
  TempDir dir;
  PartialFile file;
  // 255 letters already fill one file name on common file systems; the dot, the process id and
  // .part come on top, so the temporary name has to be shortened.
  ASSERT_TRUE(file.Create(dir.File(std::string(255, 'n'))));
  EXPECT_LE(fs::path(file.TemporaryPath()).filename().string().size(), 255u);
}

}  // namespace
}  // namespace trawlix
