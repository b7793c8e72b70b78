/*
 * Checks removing, copying and moving with real files in a temporary folder. Each call answers
 * with a bool, and the tests then look at the disk, because a refused copy or move must leave both
 * files as they were.
 */
#include "platform/file_ops.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace trawlix {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class FileOpsTest : public ::testing::Test {
 protected:
  TempDir dir;
  LocalFileOperations files;
  std::string source = dir.File("a.jpg");
  std::string target = dir.File("b.jpg");
};

TEST_F(FileOpsTest, ExistsAndRemove) {
  EXPECT_FALSE(files.Exists(source));
  EXPECT_FALSE(files.Remove(source));
  WriteFile(source, "x");
  EXPECT_TRUE(files.Exists(source));
  EXPECT_TRUE(files.Remove(source));
  EXPECT_FALSE(files.Exists(source));
}

// The text is long so that a copy made in pieces has to join them correctly. The copy goes first
// because the move takes the source away.
TEST_F(FileOpsTest, MoveAndCopyKeepTheContents) {
  WriteFile(source, std::string(200000, 'q'));
  ASSERT_TRUE(files.CopyNoOverwrite(source, target));
  EXPECT_EQ(ReadFile(target), std::string(200000, 'q'));
  EXPECT_TRUE(files.Exists(source));

  const std::string moved = dir.File("c.jpg");
  ASSERT_TRUE(files.MoveNoOverwrite(source, moved));
  EXPECT_FALSE(files.Exists(source));
  EXPECT_EQ(ReadFile(moved), std::string(200000, 'q'));
}

TEST_F(FileOpsTest, MoveAndCopyNeverOverwriteAnExistingTarget) {
  WriteFile(source, "new");
  WriteFile(target, "old");
  EXPECT_FALSE(files.CopyNoOverwrite(source, target));
  EXPECT_FALSE(files.MoveNoOverwrite(source, target));
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(ReadFile(source), "new");
}

// The first two calls fail for want of a source. Once it is written only the target folder is
// missing, and the failed move must not cost the source.
TEST_F(FileOpsTest, MissingSourceOrTargetFolderFails) {
  EXPECT_FALSE(files.CopyNoOverwrite(source, target));
  EXPECT_FALSE(files.MoveNoOverwrite(source, target));
  WriteFile(source, "x");
  EXPECT_FALSE(files.CopyNoOverwrite(source, dir.File("no/such/folder.jpg")));
  EXPECT_FALSE(files.MoveNoOverwrite(source, dir.File("no/such/folder.jpg")));
  EXPECT_TRUE(files.Exists(source));
}

}  // namespace
}  // namespace trawlix
