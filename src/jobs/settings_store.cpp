#include "jobs/settings_store.h"

#include <cstdlib>

#include "platform/errors.h"
#include "platform/int_conv.h"

namespace trawlix {
namespace {

enum class RowKind { SavePath, Count, Size, Flag, DownType, Keywords };

struct Row {
  const char* name;
  RowKind kind;
  int32_t TStoredDefaults::*number;    // Count, Size, Flag
  std::string TStoredDefaults::*text;  // SavePath, DownType, Keywords
  std::string TSettingsForm::*formText;
  bool TSettingsForm::*formFlag;
  // What an absent value loads as, for the Add Job and the global settings dialog;
  // for a count also what a value below 1 becomes.
  std::array<int32_t, 2> absentNumber;
  std::array<const char*, 2> absentText;
  int32_t flagFallback;  // what a flag other than 0 or 1 becomes
};

constexpr Row CountRow(const char* name, int32_t TStoredDefaults::*number,
                       std::string TSettingsForm::*formText, int32_t fallback) {
  return {name,    RowKind::Count,       number,   nullptr, formText,
          nullptr, {fallback, fallback}, {"", ""}, 0};
}
constexpr Row SizeRow(const char* name, int32_t TStoredDefaults::*number,
                      std::string TSettingsForm::*formText) {
  return {name, RowKind::Size, number, nullptr, formText, nullptr, {0, 0}, {"", ""}, 0};
}
constexpr Row FlagRow(const char* name, int32_t TStoredDefaults::*number,
                      bool TSettingsForm::*formFlag, int32_t absent, int32_t fallback,
                      int32_t absentInGlobalSettings) {
  return {
      name,     RowKind::Flag, number, nullptr, nullptr, formFlag, {absent, absentInGlobalSettings},
      {"", ""}, fallback};
}
constexpr Row FlagRow(const char* name, int32_t TStoredDefaults::*number,
                      bool TSettingsForm::*formFlag) {
  return FlagRow(name, number, formFlag, 0, 0, 0);
}
constexpr Row KeywordRow(const char* name, std::string TStoredDefaults::*text,
                         std::string TSettingsForm::*formText,
                         const char* absentInGlobalSettings = "") {
  return {name,     RowKind::Keywords, nullptr, text,
          formText, nullptr,           {0, 0},  {"", absentInGlobalSettings},
          0};
}

using D = TStoredDefaults;
using F = TSettingsForm;

const std::array<Row, kSettingRowCount> kRows = {{
    {"savepath",
     RowKind::SavePath,
     nullptr,
     &D::def_savepath,
     &F::savepath,
     nullptr,
     {0, 0},
     {"", ""},
     0},
    CountRow("maxpage", &D::def_maxpage, &F::maxpage, 1000),
    CountRow("maximage", &D::def_maximage, &F::maximage, 5000),
    CountRow("searchdepth", &D::def_searchdepth, &F::searchdepth, 3),
    FlagRow("busecache", &D::def_busecache, &F::busecache, 1, 1, 1),
    FlagRow("bstayonweb", &D::def_bstayonweb, &F::bstayonweb),
    FlagRow("bfilesize", &D::def_bfilesize, &F::bfilesize),
    SizeRow("minsize", &D::def_minsize, &F::minsize),
    SizeRow("maxsize", &D::def_maxsize, &F::maxsize),
    {"downtype",
     RowKind::DownType,
     nullptr,
     &D::def_downtype,
     nullptr,
     nullptr,
     {0, 0},
     {"111111", "111111"},
     0},
    FlagRow("burlinclude", &D::def_burlinclude, &F::burlinclude),
    KeywordRow("urlinclude", &D::def_urlinclude, &F::urlinclude),
    FlagRow("burlexclude", &D::def_burlexclude, &F::burlexclude, 0, 0, 1),
    KeywordRow("urlexclude", &D::def_urlexclude, &F::urlexclude, "ads;doubleclick"),
    FlagRow("bpageinclude", &D::def_bpageinclude, &F::bpageinclude),
    FlagRow("bpageinclude_cs", &D::def_bpageinclude_cs, &F::bpageinclude_cs),
    FlagRow("bpageinclude_match", &D::def_bpageinclude_match, &F::bpageinclude_match),
    KeywordRow("pageinclude", &D::def_pageinclude, &F::pageinclude),
    FlagRow("bpageexclude", &D::def_bpageexclude, &F::bpageexclude),
    FlagRow("bpageexclude_cs", &D::def_bpageexclude_cs, &F::bpageexclude_cs),
    FlagRow("bpageexclude_match", &D::def_bpageexclude_match, &F::bpageexclude_match),
    KeywordRow("pageexclude", &D::def_pageexclude, &F::pageexclude),
}};

constexpr size_t kDownTypeCount = 6;

int32_t CorrectNumber(const Row& row, int32_t value) {
  switch (row.kind) {
    case RowKind::Count:
      return value < 1 ? row.absentNumber[0] : value;
    case RowKind::Size:
      return value < 0 ? 0 : value;
    case RowKind::Flag:
      return value == 0 || value == 1 ? value : row.flagFallback;
    default:
      return value;
  }
}

// Loads one row into the cache; throws TrawlixError for a value it cannot take.
void LoadRow(const Row& row, size_t dialog, SettingsKey& key, TStoredDefaults& cache) {
  const bool exists = key.ValueExists(row.name);
  const std::string stored = exists ? key.ReadString(row.name) : std::string();
  if (row.number != nullptr) {
    cache.*row.number = exists ? CorrectNumber(row, StrToInt(stored)) : row.absentNumber[dialog];
    return;
  }
  std::string value = exists ? stored : std::string(row.absentText[dialog]);
  if (row.kind == RowKind::SavePath && value.empty()) value = DefaultSavePath();
  if (row.kind == RowKind::DownType && value.empty()) value = row.absentText[dialog];
  cache.*row.text = std::move(value);
}

std::string FormText(const Row& row, const TSettingsForm& form) {
  if (row.formText != nullptr) return form.*row.formText;
  if (row.formFlag != nullptr) return form.*row.formFlag ? "1" : "0";
  std::string downtype;
  for (size_t i = 0; i < kDownTypeCount; ++i) downtype.push_back(form.downtype[i] ? '1' : '0');
  return downtype;
}

}  // namespace

bool DownTypeOn(const std::string& downtype, DownType type) {
  const auto at = static_cast<size_t>(type);
  return at < downtype.size() && downtype[at] == '1';
}

std::string DefaultSavePath() {
  const char* home = std::getenv("HOME");
  std::string path = home != nullptr && home[0] != '\0' ? home : "";
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path + "myimages/";
}

const char* SettingsStore::RowName(SettingRow row) { return kRows[static_cast<size_t>(row)].name; }

SettingsLoad SettingsStore::Load(DefaultsFor dialog, TStoredDefaults& cache) {
  return LoadRows(dialog, kSettingRowCount, cache);
}

SettingsLoad SettingsStore::LoadSavePath(TStoredDefaults& cache) {
  return LoadRows(DefaultsFor::AddJob, 1, cache);
}

SettingsLoad SettingsStore::LoadRows(DefaultsFor dialog, size_t rowCount, TStoredDefaults& cache) {
  SettingsLoad load;
  const auto column = static_cast<size_t>(dialog);
  for (; load.rowsDone < rowCount; ++load.rowsDone) {
    // A key that cannot be opened leaves the cached value as it was.
    const std::unique_ptr<SettingsKey> key = backend_.OpenKey();
    if (!key) continue;
    try {
      LoadRow(kRows[load.rowsDone], column, *key, cache);
    } catch (const TrawlixError& error) {
      load.error = error.what();
      break;
    }
  }
  return load;
}

std::optional<std::string> SettingsStore::SavePathToOpen() {
  const std::unique_ptr<SettingsKey> key = backend_.OpenKey();
  if (!key) return std::nullopt;
  const char* name = RowName(SettingRow::savepath);
  try {
    if (key->ValueExists(name)) return key->ReadString(name);
  } catch (const TrawlixError&) {
    // A value that is not a string is no folder to show.
  }
  return DefaultSavePath();
}

SettingsWrite SettingsStore::Write(const TSettingsForm& form) {
  SettingsWrite write;
  for (; write.rowsDone < kSettingRowCount; ++write.rowsDone) {
    const Row& row = kRows[write.rowsDone];
    const std::unique_ptr<SettingsKey> key = backend_.OpenKey();
    if (!key) continue;
    try {
      key->WriteString(row.name, FormText(row, form));
    } catch (const TrawlixError& error) {
      write.error = error.what();
      break;
    }
  }
  return write;
}

}  // namespace trawlix
