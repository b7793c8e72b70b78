#include "harvest/folder_records.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace trawlix {
namespace {

using testing::TempDir;

ImageFacts Entry(const std::string& name) {
  return {.url = "http://h/" + name + ".png", .sha256 = name, .path = name + ".png"};
}

// Two jobs of one process into one folder share the one descriptor, so its flock cannot
// tell them apart: the folder's turn does.
TEST(FolderRecords, JobsOfOneProcessTakeTurnsAndSeeEachOthersLines) {
  TempDir dir;
  TFolderRecords records;
  const int firstJob = 0;
  const int secondJob = 0;
  auto first = records.Open(dir.path(), RecordAccess::ReadWrite);
  auto second = records.Open(dir.path(), RecordAccess::ReadWrite);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  ASSERT_EQ(first.value(), second.value());
  TFolderRecords::Folder& folder = *first.value();

  bool taken = false;
  ASSERT_TRUE(records.TryTake(folder, &firstJob, taken));
  EXPECT_TRUE(taken);
  ASSERT_TRUE(records.TryTake(folder, &secondJob, taken));
  EXPECT_FALSE(taken);
  ASSERT_TRUE(folder.record.Append(Entry("a")));

  // Another process is kept out while the folder is this process's.
  TImageRecord otherProcess;
  ASSERT_TRUE(otherProcess.Open(dir.path()));
  EXPECT_FALSE(otherProcess.TryLock());

  records.Leave(folder, &firstJob);
  ASSERT_TRUE(records.TryTake(folder, &secondJob, taken));
  EXPECT_TRUE(taken);
  EXPECT_NE(folder.record.ByUrl(Entry("a").url), nullptr);
  records.Leave(folder, &secondJob);

  // No job uses it: the file is closed and another process may have it; what it adds is
  // read on when the folder is opened again.
  ASSERT_TRUE(otherProcess.TryLock());
  ASSERT_TRUE(otherProcess.ReadOn());
  ASSERT_TRUE(otherProcess.Append(Entry("b")));
  otherProcess.Close();
  auto again = records.Open(dir.path(), RecordAccess::ReadWrite);
  ASSERT_TRUE(again);
  EXPECT_EQ(again.value(), &folder);
  ASSERT_TRUE(records.TryTake(folder, &firstJob, taken));
  EXPECT_TRUE(taken);
  EXPECT_NE(folder.record.ByUrl(Entry("b").url), nullptr);
  EXPECT_EQ(folder.record.Size(), 2u);
  records.Leave(folder, &firstJob);
}

}  // namespace
}  // namespace trawlix
