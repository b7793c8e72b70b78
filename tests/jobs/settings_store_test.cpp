/*
 * Checks how stored settings become dialog defaults and how a filled form goes back to the file.
 * Most tests put an ini text in a temporary folder, load it through a store over the file backend
 * and compare the cache fields; the tests for refused opens and writes use an in-memory key
 * instead. A load or a write works through the options in a fixed order, and its result holds the
 * error and how far it came, so the tests look at the fields reached and at those left alone. HOME
 * is pinned because the default save path is derived from it.
 */
#include "jobs/settings_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "platform/errors.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace trawlix {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

// An in-memory key that can refuse to open or to store a named value.
class MemoryBackend final : public SettingsBackend {
 public:
  // Counts refused attempts too, so a test can tell how many handles the store asked for. Null
  // stands for a key that cannot be opened.
  std::unique_ptr<SettingsKey> OpenKey() override {
    ++opens;
    if (refuseOpen) return nullptr;
    return std::make_unique<Key>(*this);
  }
  std::map<std::string, std::string> values;
  std::set<std::string> failingWrites;
  bool refuseOpen = false;
  int opens = 0;

 private:
  // Holds no data of its own, only a reference to the backend: what one handle writes, the next
  // one sees. The backend must outlive its handles.
  class Key final : public SettingsKey {
   public:
    explicit Key(MemoryBackend& owner) : owner_(owner) {}
    bool ValueExists(const std::string& name) override { return owner_.values.count(name) > 0; }
    // at() throws std::out_of_range for an absent name, so ValueExists has to be asked first.
    std::string ReadString(const std::string& name) override { return owner_.values.at(name); }
    void WriteString(const std::string& name, const std::string& value) override {
      // The refusal comes before the assignment, so a failed write leaves the map as it was.
      if (owner_.failingWrites.count(name) > 0) {
        throw TrawlixError(FormatWithArgument("Failed to set data for '%s'", name));
      }
      owner_.values[name] = value;
    }

   private:
    MemoryBackend& owner_;
  };
};

class SettingsStoreTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse: HOME is set before a load can ask
  // for the default path, dir exists before backend takes a path inside it, and store is built on
  // backend.
  ScopedEnv home{"HOME", "/home/tester"};
  TempDir dir;
  IniSettingsBackend backend{dir.File("Trawlix/Trawlix.conf")};
  SettingsStore store{backend};
  TStoredDefaults cache;

  // Puts the lines under [General], the group the settings are read from. The folder has to be
  // made first, since the file lies one level below the temporary folder.
  void Store(const std::string& ini) {
    std::filesystem::create_directories(dir.File("Trawlix"));
    WriteFile(dir.File("Trawlix/Trawlix.conf"), "[General]\n" + ini);
  }
};

// No file exists beforehand, yet the load completes: an absent value is no error but takes its
// default. Nothing is written here, so the file can only have come from opening the key.
TEST_F(SettingsStoreTest, AnEmptyStoreLoadsEachDialogsDefaultsAndCreatesTheKey) {
  const SettingsLoad load = store.Load(DefaultsFor::AddJob, cache);
  EXPECT_TRUE(load.Complete());
  EXPECT_EQ(load.error, "");
  EXPECT_TRUE(std::filesystem::exists(dir.File("Trawlix/Trawlix.conf")));
  EXPECT_EQ(cache.def_savepath, "/home/tester/myimages/");
  EXPECT_EQ(cache.def_maxpage, 1000);
  EXPECT_EQ(cache.def_maximage, 5000);
  EXPECT_EQ(cache.def_searchdepth, 3);
  EXPECT_EQ(cache.def_busecache, 1);
  EXPECT_EQ(cache.def_bstayonweb, 0);
  EXPECT_EQ(cache.def_bfilesize, 0);
  EXPECT_EQ(cache.def_minsize, 0);
  EXPECT_EQ(cache.def_maxsize, 0);
  EXPECT_EQ(cache.def_downtype, "11111111000");  // the old six, webp and avif
  EXPECT_EQ(cache.def_burlinclude, 0);
  EXPECT_EQ(cache.def_urlinclude, "");
  EXPECT_EQ(cache.def_burlexclude, 0);
  EXPECT_EQ(cache.def_urlexclude, "");
  // As long as no flag is negative, a sum of 0 means that each of the six is 0; likewise the two
  // joined texts are empty only if both are.
  EXPECT_EQ(cache.def_bpageinclude + cache.def_bpageinclude_cs + cache.def_bpageinclude_match +
                cache.def_bpageexclude + cache.def_bpageexclude_cs + cache.def_bpageexclude_match,
            0);
  EXPECT_EQ(cache.def_pageinclude + cache.def_pageexclude, "");

  // The global settings dialog differs in the URL exclude filter alone.
  TStoredDefaults global;
  EXPECT_TRUE(store.Load(DefaultsFor::GlobalSettings, global).Complete());
  EXPECT_EQ(global.def_burlexclude, 1);
  EXPECT_EQ(global.def_urlexclude, "ads;doubleclick");
  global.def_burlexclude = 0;
  global.def_urlexclude = "";
  EXPECT_EQ(global.def_maxpage, cache.def_maxpage);
  EXPECT_EQ(global.def_savepath, cache.def_savepath);
}

// Each row stores one value and names the field it lands in by a member pointer, so one loop
// serves them all. A count that must be positive falls back to its default, so maxpage=0 gives
// 1000; a size below 0 becomes 0, while 300 is kept. A flag other than 0 or 1 takes its default,
// which is why busecache=7 gives 1 but bstayonweb=7 gives 0. The load still completes, since a
// correction is no error.
TEST_F(SettingsStoreTest, StoredValuesAreCorrectedOnReading) {
  const struct {
    const char* ini;
    int32_t TStoredDefaults::*field;
    int32_t expected;
  } cases[] = {
      {"maxpage=0", &TStoredDefaults::def_maxpage, 1000},
      {"maxpage=-5", &TStoredDefaults::def_maxpage, 1000},
      {"maxpage=0025", &TStoredDefaults::def_maxpage, 25},
      {"maximage=0", &TStoredDefaults::def_maximage, 5000},
      {"searchdepth=0", &TStoredDefaults::def_searchdepth, 3},
      {"minsize=-1", &TStoredDefaults::def_minsize, 0},
      {"maxsize=-1", &TStoredDefaults::def_maxsize, 0},
      {"maxsize=300", &TStoredDefaults::def_maxsize, 300},
      {"busecache=7", &TStoredDefaults::def_busecache, 1},
      {"busecache=0", &TStoredDefaults::def_busecache, 0},
      {"bstayonweb=7", &TStoredDefaults::def_bstayonweb, 0},
      {"bstayonweb=1", &TStoredDefaults::def_bstayonweb, 1},
      {"burlexclude=-1", &TStoredDefaults::def_burlexclude, 0},
      {"bpageexclude_match=2", &TStoredDefaults::def_bpageexclude_match, 0},
  };
  for (const auto& c : cases) {
    // A file of its own for each case: the settings file is cached per path, and two
    // writes within one clock tick would look unchanged.
    TempDir caseDir;
    WriteFile(caseDir.File("Trawlix.conf"), std::string("[General]\n") + c.ini);
    IniSettingsBackend caseBackend(caseDir.File("Trawlix.conf"));
    TStoredDefaults loaded;
    EXPECT_TRUE(SettingsStore(caseBackend).Load(DefaultsFor::AddJob, loaded).Complete()) << c.ini;
    EXPECT_EQ(loaded.*c.field, c.expected) << c.ini;
  }
}

// The keys beyond the first table are not corrected in silence: each value out of its range
// is said, with the key and the file, and its default is used; the load goes on.
TEST_F(SettingsStoreTest, AValueOutOfItsRangeIsSaidAndReplaced) {
  const struct {
    const char* ini;
    const char* message;
  } cases[] = {
      {"hostconnections=-1", "The connections to one host should be >=0 (hostconnections in "},
      {"imagetimeout=0", "The image time-out should be >0 (imagetimeout in "},
      {"maxpagebytes=0", "The largest page should be >0 MB (maxpagebytes in "},
      {"maximagebytes=-2", "The largest image should be >0 MB (maximagebytes in "},
      {"minpixels=big",
       "The pixel size should be given as width x height, for example 800x600 "
       "(minpixels in "},
      {"maxpixels=9999999x1",
       "The pixel size should be given as width x height, for example "
       "800x600 (maxpixels in "},
      {"cafile=/no/such/ca.pem", "The CA file cannot be read: /no/such/ca.pem (cafile in "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    TempDir caseDir;
    // The two valid lines after the bad one show that it neither stops the load nor disturbs its
    // neighbours: 77 and spam must still arrive.
    WriteFile(caseDir.File("Trawlix.conf"),
              std::string("[General]\n") + c.ini + "\nmaxpage=77\nurlexclude=spam\n");
    IniSettingsBackend caseBackend(caseDir.File("Trawlix.conf"));
    SettingsStore caseStore(caseBackend);
    // Without a cache argument the load fills the store's own defaults, which Defaults() hands out
    // below.
    const SettingsLoad load = caseStore.Load(DefaultsFor::AddJob);
    EXPECT_TRUE(load.Complete());
    EXPECT_TRUE(load.error.empty()) << load.error;
    // ASSERT, not EXPECT, because corrected[0] is read next and must exist.
    ASSERT_EQ(load.corrected.size(), 1u);
    // The message goes on with the path, which differs from case to case, so its start is compared
    // here and the path is looked for on its own.
    EXPECT_TRUE(load.corrected[0].starts_with(c.message)) << load.corrected[0];
    EXPECT_NE(load.corrected[0].find(caseDir.File("Trawlix.conf")), std::string::npos);
    // What the dialogs show then is what every job can use.
    const JobOptionValues values = ValuesFromDefaults(caseStore.Defaults(), load);
    // A newly built set of values is the yardstick: the replaced option must equal it, and so must
    // those the row does not mention, so the same checks serve each row.
    const JobOptionValues defaults;
    EXPECT_EQ(values.hostconnections, defaults.hostconnections);
    EXPECT_EQ(values.imagetimeout, defaults.imagetimeout);
    EXPECT_EQ(values.maxpagebytes, defaults.maxpagebytes);
    EXPECT_EQ(values.maximagebytes, defaults.maximagebytes);
    EXPECT_EQ(values.minpixels, "");
    EXPECT_EQ(values.maxpixels, "");
    EXPECT_EQ(values.cafile, "");
    EXPECT_EQ(values.maxpage, "77");
    EXPECT_EQ(values.urlexcludeText, "spam");
  }
}

// For these two options a stored empty text counts as no value. When a download type is asked for,
// its position is on only if the character there is '1': in 1x1111 the x turns jpg off, and 11
// ends after jpg, so the four later types are off.
TEST_F(SettingsStoreTest, EmptyTextsTakeTheirDefaultsAndDownTypePositionsReadOnlyOnes) {
  Store("savepath=\"\"\ndowntype=\"\"\n");
  store.Load(DefaultsFor::AddJob, cache);
  EXPECT_EQ(cache.def_savepath, "/home/tester/myimages/");
  EXPECT_EQ(cache.def_downtype, "11111111000");  // the old six, webp and avif

  const struct {
    const char* stored;
    std::array<bool, 6> on;  // gif jpg jpeg png xbm bmp
  } cases[] = {
      {"010000", {false, true, false, false, false, false}},
      {"1x1111", {true, false, true, true, true, true}},
      {"11", {true, true, false, false, false, false}},
  };
  for (const auto& c : cases) {
    for (size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(DownTypeOn(c.stored, i), c.on[i]) << c.stored << " " << i;
    }
  }
}

// Options are read in a fixed order, savepath before maxpage before maximage. The new save path is
// therefore already in the cache when abc stops the load, and it is not rolled back, while the
// valid 77 never arrives and maximage keeps its -1.
TEST_F(SettingsStoreTest, ALoadStopsAtTheFirstValueItCannotConvert) {
  Store("savepath=/data/pics/\nmaxpage=abc\nmaximage=77\n");
  cache.def_maximage = -1;  // what the cache held before
  const SettingsLoad load = store.Load(DefaultsFor::AddJob, cache);
  EXPECT_FALSE(load.Complete());
  // The value, the key and the file: what the user needs to mend it.
  EXPECT_EQ(load.error, "'abc' is not a valid integer value (maxpage in " +
                            dir.File("Trawlix/Trawlix.conf") + ")");
  // Done answers by option name, so a caller can tell a field that was loaded from one that still
  // holds its earlier content.
  EXPECT_TRUE(load.Done("savepath"));
  EXPECT_FALSE(load.Done("maxpage"));
  EXPECT_EQ(cache.def_savepath, "/data/pics/");
  EXPECT_EQ(cache.def_maximage, -1);
}

// The unquoted comma makes the value a list, so reading it as a string fails before a number is
// even tried. rowsDone equals the index of the option that failed, that is, the number of rows
// completed before it.
TEST_F(SettingsStoreTest, AValueOfAnotherTypeStopsTheLoad) {
  Store("minsize=1, 2\n");
  const SettingsLoad load = store.Load(DefaultsFor::GlobalSettings, cache);
  EXPECT_EQ(load.rowsDone, OptionIndex("minsize"));
  EXPECT_EQ(load.error, "Invalid data type for 'minsize'");
}

// A key that does not open is not reported as an error. The load leaves the cache alone, so
// maxpage stays 42 and the save path stays empty instead of taking its default, and the write
// stores nothing. Complete() on its own therefore does not prove that a value was read or stored.
TEST_F(SettingsStoreTest, AKeyThatCannotBeOpenedKeepsTheCacheAndSkipsWrites) {
  MemoryBackend memory;
  memory.refuseOpen = true;
  SettingsStore closed(memory);
  cache.def_maxpage = 42;
  const SettingsLoad load = closed.Load(DefaultsFor::AddJob, cache);
  EXPECT_TRUE(load.Complete());
  EXPECT_EQ(load.error, "");
  EXPECT_EQ(cache.def_maxpage, 42);
  EXPECT_EQ(cache.def_savepath, "");
  EXPECT_TRUE(closed.Write(TSettingsForm{}).Complete());
  EXPECT_TRUE(memory.values.empty());
  EXPECT_EQ(memory.opens, 2);  // one handle for the load and one for the write
}

// Writes follow the option order: maxpage comes before bfilesize and stays stored, as nothing is
// undone, while minsize comes after it and never reaches the map. The store catches the backend's
// exception and returns its text, with the place added, in write.error.
TEST_F(SettingsStoreTest, AFailedWriteStopsTheWritesAfterIt) {
  MemoryBackend memory;
  memory.failingWrites = {"bfilesize"};
  SettingsStore failing(memory);
  TSettingsForm form;
  form.maxpage = "12";
  form.minsize = "3";
  const SettingsWrite write = failing.Write(form);
  EXPECT_EQ(write.error, "Failed to set data for 'bfilesize' in the settings");
  EXPECT_EQ(write.rowsDone, OptionIndex("bfilesize"));
  EXPECT_EQ(memory.values.at("maxpage"), "12");
  EXPECT_EQ(memory.values.count("minsize"), 0u);
}

// The texts are chosen to be easily changed on the way through an ini file: doubled semicolons,
// commas, outer blanks, UTF-8, quotes, a leading @, = and #. They must come back byte for byte,
// whereas 0025 is a number and comes back as 25.
TEST_F(SettingsStoreTest, WritingThenLoadingReturnsEveryValue) {
  TSettingsForm form;
  form.mediapath = "/srv/my images/";
  form.maxpage = "0025";
  form.maximage = "9";
  form.searchdepth = "4";
  form.usecache = false;
  form.stayonweb = true;
  form.filesize = true;
  form.minsize = "10";
  form.maxsize = "2000";
  form.gif = form.jpeg = form.xbm = true;
  form.jpg = form.png = form.bmp = false;
  form.urlinclude = true;
  form.urlincludeText = "a;;b, c";
  form.urlexclude = false;
  form.urlexcludeText = " ads ;x;";
  form.pageinclude = true;
  form.pageincludeCase = true;
  form.pageincludeWord = false;
  form.pageincludeText = "caf\xc3\xa9;\"quoted\"";
  form.pageexclude = false;
  form.pageexcludeCase = false;
  form.pageexcludeWord = true;
  form.pageexcludeText = "@x=y#z";
  form.minpixels = "800x600";
  ASSERT_TRUE(store.Write(form).Complete());

  // Loaded with the global defaults on purpose: there the URL exclude filter is on, so the 0
  // expected below can only come from the file.
  ASSERT_TRUE(store.Load(DefaultsFor::GlobalSettings, cache).Complete());
  EXPECT_EQ(cache.def_savepath, form.mediapath);
  EXPECT_EQ(cache.def_maxpage, 25);
  EXPECT_EQ(cache.def_maximage, 9);
  EXPECT_EQ(cache.def_searchdepth, 4);
  EXPECT_EQ(cache.def_busecache, 0);
  EXPECT_EQ(cache.def_bstayonweb, 1);
  EXPECT_EQ(cache.def_bfilesize, 1);
  EXPECT_EQ(cache.def_minsize, 10);
  EXPECT_EQ(cache.def_maxsize, 2000);
  // The first six places are gif jpg jpeg png xbm bmp; on, off, on, off, on, off gives 101010. The
  // places after them, 11000, keep what a new form holds.
  EXPECT_EQ(cache.def_downtype, "10101011000");
  EXPECT_EQ(cache.def_burlinclude, 1);
  EXPECT_EQ(cache.def_urlinclude, form.urlincludeText);
  EXPECT_EQ(cache.def_burlexclude, 0);
  EXPECT_EQ(cache.def_urlexclude, form.urlexcludeText);
  EXPECT_EQ(cache.def_bpageinclude, 1);
  EXPECT_EQ(cache.def_bpageinclude_cs, 1);
  EXPECT_EQ(cache.def_bpageinclude_match, 0);
  EXPECT_EQ(cache.def_pageinclude, form.pageincludeText);
  EXPECT_EQ(cache.def_bpageexclude, 0);
  EXPECT_EQ(cache.def_bpageexclude_cs, 0);
  EXPECT_EQ(cache.def_bpageexclude_match, 1);
  EXPECT_EQ(cache.def_pageexclude, form.pageexcludeText);
  EXPECT_EQ(cache.def_minpixels, "800x600");
  EXPECT_EQ(cache.def_maxpixels, "");
}

// The requests tab round trips, except for a header that carries a secret: that one is
// given again for each job and never reaches the file.
// The window's layout comes back as written; a text no window could take is no layout.
TEST_F(SettingsStoreTest, TheWindowLayoutComesBackOrIsNone) {
  store.WriteWindowLayout({1000, 600, 420, true});
  const auto kept = store.LoadWindowLayout();
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->width, 1000);
  EXPECT_EQ(kept->height, 600);
  EXPECT_EQ(kept->listWidth, 420);
  EXPECT_TRUE(kept->maximised);
  for (const char* text :
       {"", "1000,600,420", "1000,600,420,2", "0,600,0,0", "800,600,900,0", "1000,-6,0,0",
        "1000;600;420;0", "1000,600,420,0 x", "99999999999,600,0,0", "1000,600,420,1\nx"}) {
    // The quotes keep the commas from turning the value into a list, which would be refused for
    // that reason and not for the one the row is about.
    Store(std::string("windowlayout=\"") + text + "\"\n");
    EXPECT_FALSE(store.LoadWindowLayout().has_value()) << text;
  }
}

// Authorization, Cookie and Proxy-Authorization are left out even with blanks around the name, in
// lower case or behind a [host] prefix. Of the five lines only X-Gallery and X-Cdn remain, joined
// by one newline with none at the end.
TEST_F(SettingsStoreTest, HeadersAreStoredWithoutTheirSecrets) {
  TSettingsForm form;
  form.robots = false;
  form.wait = "3";
  form.randomwait = true;
  form.limitrate = "200k";
  form.useragent = "PoliteBot/2.0";
  form.headers =
      "X-Gallery: members\nAuthorization: Bearer sekrit\n  cookie : a=sekrit\n"
      "[cdn.example.net] Proxy-Authorization: Basic sekrit\n[cdn.example.net] X-Cdn: 1\n";
  ASSERT_TRUE(store.Write(form).Complete());
  // Searches the raw file, because a secret dropped only on reading would still lie on the disk.
  EXPECT_EQ(testing::ReadFile(dir.File("Trawlix/Trawlix.conf")).find("sekrit"), std::string::npos);

  ASSERT_TRUE(store.Load(DefaultsFor::AddJob, cache).Complete());
  EXPECT_EQ(cache.def_robots, 0);
  EXPECT_EQ(cache.def_wait, 3);
  EXPECT_EQ(cache.def_randomwait, 1);
  EXPECT_EQ(cache.def_limitrate, "200k");
  EXPECT_EQ(cache.def_useragent, "PoliteBot/2.0");
  EXPECT_EQ(cache.def_headers, "X-Gallery: members\n[cdn.example.net] X-Cdn: 1");
}

// maxpage=abc would stop a full load, so the empty error shows that this one does not try to
// convert it; maxpage keeps the 0 of a new cache.
TEST_F(SettingsStoreTest, TheMainWindowReadsTheSavePathAlone) {
  Store("savepath=/x/\nmaxpage=abc\n");
  const SettingsLoad load = store.LoadSavePath(cache);
  EXPECT_EQ(load.error, "");
  EXPECT_EQ(cache.def_savepath, "/x/");
  EXPECT_EQ(cache.def_maxpage, 0);
}

}  // namespace
}  // namespace trawlix
