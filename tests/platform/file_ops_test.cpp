/*
 * Runs LocalFileOperations on real files and judges each call by its returned bool together with
 * what is left on disk. Every test gets its own TempDir and two paths in it, with no file behind
 * them until the test writes one. The Trash tests point XDG_DATA_HOME into that folder, so the
 * home Trash they look at shares a volume with the source file. The last test needs a folder on a
 * second volume and skips when /dev/shm does not give one.
 */
#include "platform/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace trawlix {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class FileOpsTest : public ::testing::Test {
 protected:
  // Must stay above source and target: members are initialised in declaration order, and both
  // paths are built from dir.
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
  // A refusal has to leave both files alone: a move that dropped its source after failing would
  // lose "new".
  EXPECT_FALSE(files.MoveNoOverwrite(source, target));
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(ReadFile(source), "new");
}

TEST_F(FileOpsTest, MissingSourceOrTargetFolderFails) {
  EXPECT_FALSE(files.CopyNoOverwrite(source, target));
  EXPECT_FALSE(files.MoveNoOverwrite(source, target));
  WriteFile(source, "x");
  EXPECT_FALSE(files.CopyNoOverwrite(source, dir.File("no/such/folder.jpg")));
  EXPECT_FALSE(files.MoveNoOverwrite(source, dir.File("no/such/folder.jpg")));
  EXPECT_TRUE(files.Exists(source));
}

// Gives 0 when stat fails, so two unreadable paths compare as the same volume.
dev_t DeviceOf(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_dev : 0;
}

// The home Trash takes a file of its volume, with the line that says where it came from.
TEST_F(FileOpsTest, MoveToTrashPutsAFileInTheHomeTrash) {
  const testing::ScopedEnv data{"XDG_DATA_HOME", dir.File("data")};
  WriteFile(source, "x");
  ASSERT_TRUE(files.MoveToTrash(source));
  EXPECT_FALSE(files.Exists(source));
  EXPECT_EQ(ReadFile(dir.File("data/Trash/files/a.jpg")), "x");
  EXPECT_NE(ReadFile(dir.File("data/Trash/info/a.jpg.trashinfo")).find("Path="), std::string::npos);
}

// A file on a volume with no Trash ready stays where it is (the caller deletes it), and
// nothing is moved under the working folder.
TEST_F(FileOpsTest, MoveToTrashWithoutATrashForTheVolumeLeavesTheFile) {
  const testing::ScopedEnv data{"XDG_DATA_HOME", dir.File("data")};
  std::string other = "/dev/shm/trawlix-trash-XXXXXX";
  // mkdtemp replaces the XXXXXX inside other itself, so it has to run before DeviceOf(other) reads
  // the name; the || keeps that order.
  if (::mkdtemp(other.data()) == nullptr || DeviceOf(other) == DeviceOf(dir.path())) {
    GTEST_SKIP() << "no second volume to try";
  }
  const std::string file = other + "/a.jpg";
  WriteFile(file, "x");
  EXPECT_FALSE(files.MoveToTrash(file));
  EXPECT_EQ(ReadFile(file), "x");
  EXPECT_FALSE(std::filesystem::exists("files/a.jpg"));
  std::filesystem::remove_all(other);
}

}  // namespace
}  // namespace trawlix
