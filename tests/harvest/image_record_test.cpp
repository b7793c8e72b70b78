#include "harvest/image_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace trawlix {
namespace {

using testing::TempDir;

ImageFacts Entry(int number) {
  const std::string n = std::to_string(number);
  return {.url = "https://h/p/" + n + ".jpg",
          .page = "https://h/gallery",
          .contentType = "image/jpeg",
          .bytes = 1000 + number,
          .sha256 = std::string(63, 'a') + n.back(),
          .pixels = PixelSize{800 + number, 600},
          .path = "/job/" + n + ".jpg",
          .time = "2026-12-15T10:00:0" + n.substr(n.size() - 1) + "Z"};
}

std::string NameOf(const ImageFacts& entry) {
  return std::filesystem::path(entry.path).filename().string();
}

void ExpectSame(const ImageFacts& a, const ImageFacts& b) {
  EXPECT_EQ(NameOf(a), NameOf(b));
  EXPECT_EQ(a.url, b.url);
  EXPECT_EQ(a.page, b.page);
  EXPECT_EQ(a.contentType, b.contentType);
  EXPECT_EQ(a.bytes, b.bytes);
  EXPECT_EQ(a.sha256, b.sha256);
  EXPECT_EQ(a.pixels, b.pixels);
  EXPECT_EQ(a.alt, b.alt);
  EXPECT_EQ(a.title, b.title);
  EXPECT_EQ(a.result.title, b.result.title);
  EXPECT_EQ(a.result.creator, b.result.creator);
  EXPECT_EQ(a.result.licence, b.result.licence);
  EXPECT_EQ(a.result.source, b.result.source);
  EXPECT_EQ(a.time, b.time);
}

TEST(ImageRecord, ALineHoldsEveryKeyAndReadsBackAsItWasWritten) {
  ImageFacts odd = Entry(1);
  odd.path = "/job/quote\" back\\slash tab\t \xC3\xA9t\xC3\xA9.jpg";
  odd.pixels.reset();
  ImageFacts notUtf8 = Entry(2);
  notUtf8.url = "https://h/\xFF\xFE.jpg";
  const std::string line = TImageRecord::Line(Entry(3));
  EXPECT_EQ(line,
            "{\"file\":\"3.jpg\",\"url\":\"https://h/p/3.jpg\",\"page\":\"https://h/gallery\","
            "\"type\":\"image/jpeg\",\"bytes\":1003,\"sha256\":\"" +
                std::string(63, 'a') +
                "3\",\"width\":803,\"height\":600,\"time\":\"2026-12-15T10:00:03Z\"}\n");
  ImageFacts described = Entry(4);
  described.alt = "A \"quoted\" beach";
  described.title = "Holiday & sea";
  described.result = {
      .title = "Bay", .creator = "Ana", .licence = "CC BY 4.0", .source = "https://h/bay"};
  EXPECT_NE(TImageRecord::Line(described).find(
                ",\"alt\":\"A \\\"quoted\\\" beach\",\"title\":\"Holiday & sea\","),
            std::string::npos)
      << TImageRecord::Line(described);
  // Every field comes back; the file in the folder the record is read in.
  for (const ImageFacts& entry : {Entry(3), odd, described}) {
    const auto back = TImageRecord::FromLine(TImageRecord::Line(entry), "/elsewhere");
    ASSERT_TRUE(back.has_value());
    ExpectSame(*back, entry);
    EXPECT_EQ(back->path, "/elsewhere/" + NameOf(entry));
  }
  // Bytes that are no UTF-8 still make a line that reads.
  const auto back = TImageRecord::FromLine(TImageRecord::Line(notUtf8), "/job");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->path, "/job/2.jpg");
  EXPECT_EQ(TImageRecord::Line(notUtf8).find('\xFF'), std::string::npos);
}

TEST(ImageRecord, LinesThatAreNoEntryOfOursAreSkipped) {
  const char* const lines[] = {
      "",
      "not json",
      "[1,2]",
      "{\"url\":\"https://h/x.jpg\"}",
      "{\"file\":\"x.jpg\"}",
      "{\"file\":\"../outside.jpg\",\"url\":\"https://h/x.jpg\"}",
      "{\"file\":\"..\",\"url\":\"https://h/x.jpg\"}",
      "{\"file\":7,\"url\":\"https://h/x.jpg\"}",
      "{\"file\":\"x\\u0000.jpg\",\"url\":\"https://h/x.jpg\"}",
  };
  for (const char* line : lines) {
    EXPECT_FALSE(TImageRecord::FromLine(line, "/job").has_value()) << line;
  }
}

// A crash stops a writer before, during or after its one write of a line: the file then
// ends in nothing, a piece of the line, the line without its line feed, or the whole line.
TEST(ImageRecord, AfterACrashAtAnyPointEveryLineIsWholeOrIgnored) {
  const std::string whole = TImageRecord::Line(Entry(1)) + TImageRecord::Line(Entry(2));
  const std::string third = TImageRecord::Line(Entry(3));
  const struct {
    const char* when;
    size_t written;  // of the third line
    size_t entries;  // read back
  } cases[] = {
      {"before the line", 0, 2},           {"after one byte", 1, 2},
      {"half-way", third.size() / 2, 2},   {"before the line feed", third.size() - 1, 3},
      {"after the line", third.size(), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    TempDir dir;
    testing::WriteFile(dir.File(std::string(TImageRecord::kFileName)),
                       whole + third.substr(0, c.written));
    TImageRecord record;
    ASSERT_TRUE(record.Open(dir.path()));
    EXPECT_EQ(record.Size(), c.entries);
    ASSERT_NE(record.ByUrl(Entry(2).url), nullptr);
    EXPECT_EQ(record.ByUrl(Entry(3).url) != nullptr, c.entries == 3);
    // The next run's line is whole, whatever the last one was.
    ASSERT_TRUE(record.Append(Entry(4)));
    record.Close();
    TImageRecord again;
    ASSERT_TRUE(again.Open(dir.path()));
    EXPECT_EQ(again.Size(), c.entries + 1);
    ASSERT_NE(again.ByUrl(Entry(4).url), nullptr);
    ExpectSame(*again.ByUrl(Entry(4).url), Entry(4));
  }
}

TEST(ImageRecord, FindsByUrlAndByContent) {
  TempDir dir;
  {
    TImageRecord record;
    ASSERT_TRUE(record.Open(dir.path()));
    ASSERT_TRUE(record.Append(Entry(1)));
    ImageFacts sameContent = Entry(2);
    sameContent.sha256 = Entry(1).sha256;
    sameContent.time.clear();
    ASSERT_TRUE(record.Append(sameContent));
    EXPECT_EQ(NameOf(*record.BySha256(Entry(1).sha256)), "1.jpg");  // the first one kept
    EXPECT_EQ(record.ByUrl(Entry(2).url)->path, dir.File("2.jpg"));
    EXPECT_EQ(record.ByUrl(Entry(2).url)->time.size(), 20u);  // filled in: ...T..:..:..Z
    EXPECT_EQ(record.BySha256(""), nullptr);
  }
  TImageRecord again;
  ASSERT_TRUE(again.Open(dir.path()));
  EXPECT_EQ(again.Size(), 2u);
  EXPECT_EQ(again.ByUrl(Entry(2).url)->sha256, Entry(1).sha256);
}

TEST(ImageRecord, AFolderThatCannotHoldItSaysWhy) {
  TempDir dir;
  testing::WriteFile(dir.File("plain"), "a file, not a folder");
  TImageRecord record;
  const RecordResult opened = record.Open(dir.File("plain"));
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().why.find(dir.File("plain")), std::string::npos);
  EXPECT_FALSE(record.IsOpen());
  EXPECT_FALSE(record.Append(Entry(1)));
}

// A record is read a line at a time: a line past the cap, even one without end, is passed
// over without being held, and the lines around it still count.
TEST(ImageRecord, AnOverlongLineIsPassedOverAndTheOthersRead) {
  const struct {
    const char* name;
    std::string between;
  } cases[] = {
      {"a long line", std::string(TImageRecord::kMaxLineBytes + 1, 'x') + "\n"},
      {"a long entry", "{\"file\":\"" + std::string(TImageRecord::kMaxLineBytes, 'f') +
                           ".jpg\",\"url\":\"https://h/long.jpg\"}\n"},
      {"ten megabytes without a line feed, then one", std::string(10 << 20, '{') + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::WriteFile(dir.File(std::string(TImageRecord::kFileName)),
                       TImageRecord::Line(Entry(1)) + c.between + TImageRecord::Line(Entry(2)));
    TImageRecord record;
    ASSERT_TRUE(record.Open(dir.path()));
    EXPECT_EQ(record.Size(), 2u);
    EXPECT_NE(record.ByUrl(Entry(2).url), nullptr);
  }
}

TEST(ImageRecord, OneRunHoldsTheFolderAtATime) {
  TempDir dir;
  TImageRecord first;
  TImageRecord second;
  ASSERT_TRUE(first.Open(dir.path()));
  ASSERT_TRUE(second.Open(dir.path()));
  EXPECT_TRUE(first.TryLock());
  EXPECT_FALSE(second.TryLock());
  ASSERT_TRUE(first.Append(Entry(1)));
  first.Close();
  EXPECT_TRUE(second.TryLock());
  // What the first run recorded meanwhile is read on taking the folder.
  EXPECT_EQ(second.Size(), 0u);
  ASSERT_TRUE(second.ReadOn());
  EXPECT_NE(second.ByUrl(Entry(1).url), nullptr);
}

void AppendText(const std::string& file, const std::string& text) {
  std::FILE* out = std::fopen(file.c_str(), "ab");
  ASSERT_NE(out, nullptr);
  std::fputs(text.c_str(), out);
  std::fclose(out);
}

// A record is read once: opened again, it reads only what was added since, unless the file
// was replaced or cut, which it then reads whole.
TEST(ImageRecord, OpenedAgainItReadsOnlyWhatWasAdded) {
  struct Case {
    const char* name;
    // What happens to the file between the two opens; the record knew Entry(1) and Entry(2).
    void (*change)(const std::string& file);
    std::vector<int> known;  // the entries found after the second open
  };
  const Case cases[] = {
      {"another run appended",
       [](const std::string& file) { AppendText(file, TImageRecord::Line(Entry(3))); },
       {1, 2, 3}},
      // The first line rewritten in place, its length kept: a read from the start would see
      // it; reading on does not, and finds only the line appended.
      {"read on, not from the start",
       [](const std::string& file) {
         std::string text = testing::ReadFile(file);
         const std::string before = Entry(1).url;
         std::string after = before;
         after.back() = 'x';
         text.replace(text.find(before), before.size(), after);
         std::FILE* out = std::fopen(file.c_str(), "r+b");
         std::fwrite(text.data(), 1, text.size(), out);
         std::fclose(out);
         AppendText(file, TImageRecord::Line(Entry(3)));
       },
       {1, 2, 3}},
      {"replaced by another file",
       [](const std::string& file) {
         testing::WriteFile(file + ".new", TImageRecord::Line(Entry(4)));
         std::filesystem::rename(file + ".new", file);
       },
       {4}},
      {"cut and written again",
       [](const std::string& file) {
         std::filesystem::resize_file(file, 0);
         AppendText(file, TImageRecord::Line(Entry(5)));
       },
       {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir.File(std::string(TImageRecord::kFileName));
    TImageRecord record;
    ASSERT_TRUE(record.Open(dir.path()));
    ASSERT_TRUE(record.Append(Entry(1)));
    ASSERT_TRUE(record.Append(Entry(2)));
    record.Close();
    c.change(file);
    ASSERT_TRUE(record.Open(dir.path()));
    std::vector<int> known;
    for (int n = 1; n <= 5; ++n) {
      if (record.ByUrl(Entry(n).url) != nullptr) known.push_back(n);
    }
    EXPECT_EQ(known, c.known);
    EXPECT_EQ(record.Size(), c.known.size());
  }
}

TEST(ImageRecord, ReadOnlyMakesNothingAndWritesNothing) {
  TempDir dir;
  TImageRecord reader;
  ASSERT_TRUE(reader.Open(dir.path(), RecordAccess::ReadOnly));
  EXPECT_EQ(reader.Size(), 0u);
  EXPECT_FALSE(reader.Append(Entry(1)));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  const std::string torn = TImageRecord::Line(Entry(1)) + "{\"file\":";
  testing::WriteFile(dir.File(std::string(TImageRecord::kFileName)), torn);
  ASSERT_TRUE(reader.Open(dir.path(), RecordAccess::ReadOnly));
  EXPECT_EQ(reader.Size(), 1u);
  EXPECT_EQ(testing::ReadFile(dir.File(std::string(TImageRecord::kFileName))), torn);
}

}  // namespace
}  // namespace trawlix
