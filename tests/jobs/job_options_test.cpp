#include "jobs/job_options.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace trawlix {
namespace {

// A row added to the table must not clash with another or leave a part undescribed.
TEST(JobOptions, EveryRowIsWholeAndNamesNothingTwice) {
  std::set<std::string> keys, controls, cliNames;
  const auto unique = [](std::set<std::string>& seen, const char* name) {
    return name == nullptr || seen.insert(name).second;
  };
  for (const JobOption& option : JobOptions()) {
    SCOPED_TRACE(option.key);
    EXPECT_TRUE(unique(keys, option.key));
    EXPECT_TRUE(unique(controls, option.control));
    EXPECT_TRUE(unique(cliNames, option.cliName));
    EXPECT_TRUE(unique(cliNames, option.cliOffName));
    EXPECT_NE(option.IsNumber(), option.cachedText != nullptr);
    EXPECT_EQ(option.kind == OptionKind::Flag, option.ticked != nullptr);
    if (option.kind != OptionKind::ImageTypes) {
      EXPECT_NE(option.control, nullptr);
      EXPECT_NE(option.text != nullptr, option.ticked != nullptr);
    }
    if (option.switchesOn != nullptr) {
      EXPECT_EQ(Option(option.switchesOn).kind, OptionKind::Flag);
    }
  }
  for (const ImageTypeOption& type : ImageTypes()) {
    EXPECT_TRUE(unique(controls, type.control)) << type.Name();
  }
  EXPECT_THROW(Option("nosuchkey"), std::out_of_range);
}

TEST(JobOptions, StoredImageTypesLoadOldAndNewTexts) {
  const struct {
    const char* stored;
    const char* loaded;  // as written back
  } cases[] = {
      {"10101010101", "10101010101"},
      {"11111111000", "11111111000"},
      // Six positions, written before the newer types: webp and avif follow jpg, the rest off.
      {"010011", "01001111000"},
      {"101111", "10111100000"},
      {"1", "10000000000"},  // shorter still: missing positions are off
  };
  for (const auto& c : cases) {
    JobOptionValues values;
    TickImageTypes(c.stored, values);
    EXPECT_EQ(ImageTypesText(values), c.loaded) << c.stored;
  }
  EXPECT_EQ(ImageTypeName("tiff"), "tif");
  EXPECT_EQ(ImageTypeName("tif"), "tif");
  EXPECT_EQ(ImageTypeName("png"), "png");
}

}  // namespace
}  // namespace trawlix
