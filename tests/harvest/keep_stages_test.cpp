#include "harvest/keep_stages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sha256.h"
#include "support/temp_dir.h"

namespace trawlix {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A complete download's bytes under their temporary name, as the transport hands them over.
PartialFile Downloaded(const std::string& wantedPath, const std::string& bytes) {
  PartialFile file;
  EXPECT_TRUE(file.Create(wantedPath));
  EXPECT_TRUE(file.Write(bytes));
  return file;
}

std::string Sha256Hex(const std::string& bytes) {
  Sha256 hash;
  hash.Add(bytes);
  return hash.HexDigest();
}

ImageFacts FactsOf(const std::string& path, const std::string& bytes) {
  return {.url = "http://h/" + path.substr(path.rfind('/') + 1),
          .bytes = static_cast<int64_t>(bytes.size()),
          .sha256 = Sha256Hex(bytes),
          .path = path};
}

TEST(KeepStages, TheContentsKindNamesTheExtension) {
  const struct {
    const char* path;
    ImageType detected;
    const char* named;
  } cases[] = {
      {"/j/q1.jpg", ImageType::Webp, "/j/q1.webp"},  // WebP bytes named .jpg
      {"/j/e.jpeg", ImageType::Jpg, "/j/e.jpeg"},    // jpeg names JPEG as jpg does
      {"/j/photo", ImageType::Png, "/j/photo.png"},  // an untyped image
      {"/j/b.bin", ImageType::Png, "/j/b.png"},
  };
  for (const auto& c : cases) {
    ImageFacts image{.url = "http://h/x", .path = c.path};
    NameByContent(image, &FormatOf(c.detected));
    EXPECT_EQ(image.path, c.named) << c.path;
  }
  ImageFacts image{.url = "http://h/x", .path = "/j/a.gif"};
  NameByContent(image, nullptr);  // nothing detected: the name stands
  EXPECT_EQ(image.path, "/j/a.gif");
}

// A name taken meanwhile by another program is never replaced: the next name is asked for,
// until one is free or none is offered; a file of that name with these very bytes is this
// image's already.
TEST(KeepStages, ANameTakenMeanwhileIsNeverReplaced) {
  const struct {
    const char* name;
    std::vector<std::string> takenMeanwhile;
    std::vector<std::string> offered;  // after the first, which nameFor hands back as it is
    Committed committed;
    const char* keptAs;
  } cases[] = {
      {"x.gif", {"x.gif", "2x.gif"}, {"2x.gif"}, Committed::Failed, ""},
      {"y.gif", {"y.gif"}, {"3y.gif"}, Committed::Saved, "3y.gif"},
      {"z.gif", {}, {}, Committed::Saved, "z.gif"},
  };
  const std::string bytes = "GIF89a picture";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PartialFile file = Downloaded(dir.File(c.name), bytes);
    for (const std::string& name : c.takenMeanwhile) WriteFile(dir.File(name), "theirs");
    std::vector<std::string> offered;
    for (const std::string& name : c.offered) offered.push_back(dir.File(name));
    bool first = true;
    const auto nameFor = [&](const std::string& wanted) {
      if (first) {
        first = false;
        return wanted;
      }
      if (offered.empty()) return std::string();
      const std::string next = offered.front();
      offered.erase(offered.begin());
      return next;
    };
    ImageFacts image = FactsOf(dir.File(c.name), bytes);
    EXPECT_EQ(NameAndCommit(image, file, nameFor), c.committed);
    for (const std::string& name : c.takenMeanwhile) EXPECT_EQ(ReadFile(dir.File(name)), "theirs");
    if (c.committed == Committed::Saved) {
      EXPECT_EQ(image.path, dir.File(c.keptAs));
      EXPECT_EQ(ReadFile(dir.File(c.keptAs)), bytes);
    }
  }
  TempDir dir;
  WriteFile(dir.File("same.gif"), bytes);
  PartialFile file = Downloaded(dir.File("same.gif"), bytes);
  ImageFacts image = FactsOf(dir.File("same.gif"), bytes);
  EXPECT_EQ(NameAndCommit(image, file, {}), Committed::SameAsTaken);
  EXPECT_EQ(image.path, dir.File("same.gif"));
}

// Bytes the record holds in a file still as it was are that file's; a file changed or gone
// since holds them no more.
TEST(KeepStages, ACopyIsKeptOnlyWhereItsFileStillHoldsIt) {
  TempDir dir;
  const std::string bytes = "PNG picture";
  WriteFile(dir.File("first.png"), bytes);
  TImageRecord record;
  ASSERT_TRUE(record.Open(dir.path()));
  ImageFacts first = FactsOf(dir.File("first.png"), bytes);
  first.alt = "first";
  ASSERT_TRUE(record.Append(first));

  ImageFacts again = FactsOf(dir.File("again.png"), bytes);
  again.url = "http://h/elsewhere/again.png";
  again.alt = "again";
  const std::optional<ImageFacts> copy = KeptCopyOf(again, &record);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->path, dir.File("first.png"));
  EXPECT_EQ(copy->url, again.url);
  EXPECT_EQ(copy->alt, "again");
  EXPECT_TRUE(copy->time.empty());

  EXPECT_FALSE(KeptCopyOf(FactsOf(dir.File("other.png"), "other bytes"), &record).has_value());
  EXPECT_FALSE(KeptCopyOf(again, nullptr).has_value());
  WriteFile(dir.File("first.png"), "changed since");
  EXPECT_FALSE(KeptCopyOf(again, &record).has_value());
}

}  // namespace
}  // namespace trawlix
