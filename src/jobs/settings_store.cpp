/*
 * Moves job options between the settings backend, a cache of stored defaults and the dialogs'
 * values, and keeps the main window's layout in the same store. Loads and writes walk the rows of
 * JobOptions() in order and stop at the first failure, with rowsDone telling how far they came.
 * ValuesFromDefaults needs both the cache and the SettingsLoad that filled it, since rows not
 * reached must stay at their design values. Each load or write opens its own key.
 */
#include "jobs/settings_store.h"

#include <array>
#include <sstream>

#include "platform/errors.h"
#include "platform/int_conv.h"

namespace trawlix {
namespace {

// Brings a stored number into its option's range: a Count of 0 becomes the default, a Size of -3
// becomes 0 and a Flag of 2 becomes flagFallback. The default is the first column's whichever
// dialog is loading, while a value that is not stored takes that dialog's own column.
int32_t CorrectNumber(const JobOption& option, int32_t value) {
  switch (option.kind) {
    case OptionKind::Count:
      return value < 1 ? option.absentNumber[0] : value;
    case OptionKind::Size:
      return value < 0 ? 0 : value;
    case OptionKind::Number:
      return value < option.minimum ? option.absentNumber[0] : value;
    case OptionKind::Flag:
      return value == 0 || value == 1 ? value : option.flagFallback;
    default:
      return value;
  }
}

// Loads one row into the cache; throws TrawlixError for a value it cannot take. A value out
// of its range is replaced by its default and said in `corrected`.
void LoadRow(const JobOption& option, size_t dialog, SettingsKey& key, TStoredDefaults& cache,
             const std::string& location, std::vector<std::string>& corrected) {
  const bool exists = key.ValueExists(option.key);
  const std::string stored = exists ? key.ReadString(option.key) : std::string();
  // Which value of which file, so that the user can mend it.
  const std::string where = std::string(option.key) + " in " + location;
  std::optional<std::string> problem;
  if (option.IsNumber()) {
    int32_t number = 0;
    try {
      number = exists ? StrToInt(stored) : 0;
      if (exists) problem = ValueProblem(option, stored);
    } catch (const TrawlixError& error) {
      // Text that is no whole number is not corrected but thrown on with its key and file, which
      // ends the whole load in LoadRows.
      throw TrawlixError(std::string(error.what()) + " (" + where + ")");
    }
    cache.*option.cachedNumber =
        exists ? CorrectNumber(option, number) : option.absentNumber[dialog];
    if (problem) {
      corrected.push_back(*problem + " (" + where + " is " + stored + "; " +
                          std::to_string(cache.*option.cachedNumber) + " is used)");
    }
    return;
  }
  if (exists) problem = ValueProblem(option, stored);
  if (problem) {
    // Unlike a malformed number, a text that is refused does not stop the load: the dialog's
    // default stands in and the next row follows.
    corrected.push_back(*problem + " (" + where + "; it is not used)");
    cache.*option.cachedText = option.absentText[dialog];
    return;
  }
  std::string value = exists ? stored : std::string(option.absentText[dialog]);
  // An empty path or list of image types is replaced even when it was stored that way; for other
  // kinds an empty text is a value and is kept.
  if (value.empty()) {
    if (option.kind == OptionKind::Path) value = DefaultSavePath();
    if (option.kind == OptionKind::ImageTypes) value = option.absentText[dialog];
  }
  cache.*option.cachedText = std::move(value);
}

}  // namespace

SettingsLoad SettingsStore::Load(DefaultsFor dialog, TStoredDefaults& cache) {
  return LoadRows(dialog, JobOptions().size(), cache);
}

SettingsLoad SettingsStore::LoadSavePath(TStoredDefaults& cache) {
  // The count is savepath's index plus one, so any rows before it are loaded as well, and a
  // failure in one of them ends the load before savepath. At index 0 it is one row.
  return LoadRows(DefaultsFor::AddJob, OptionIndex("savepath") + 1, cache);
}

SettingsLoad SettingsStore::LoadRows(DefaultsFor dialog, size_t rowCount, TStoredDefaults& cache) {
  SettingsLoad load;
  const auto column = static_cast<size_t>(dialog);
  // One key for the whole load: the file is read once.
  const std::unique_ptr<SettingsKey> key = backend_.OpenKey();
  const std::string location = backend_.Location();
  // Without a key the rows still count as done, so the load ends Complete() with no error.
  for (; load.rowsDone < rowCount; ++load.rowsDone) {
    // A key that cannot be opened leaves the cached value as it was.
    if (!key) continue;
    try {
      LoadRow(JobOptions()[load.rowsDone], column, *key, cache, location, load.corrected);
    } catch (const TrawlixError& error) {
      load.error = error.what();
      // Leaving before the increment makes rowsDone the failed row's index: after a failure in row
      // 3, Done(2) holds and Done(3) does not.
      break;
    }
  }
  return load;
}

std::optional<std::string> SettingsStore::SavePathToOpen() {
  const std::unique_ptr<SettingsKey> key = backend_.OpenKey();
  if (!key) return std::nullopt;
  const char* name = Option("savepath").key;
  try {
    if (key->ValueExists(name)) return key->ReadString(name);
  } catch (const TrawlixError&) {
    // A value that is not a string is no folder to show.
  }
  return DefaultSavePath();
}

namespace {
constexpr const char* kWindowLayoutKey = "windowlayout";
}  // namespace

std::optional<WindowLayout> SettingsStore::LoadWindowLayout() {
  const std::unique_ptr<SettingsKey> key = backend_.OpenKey();
  if (!key) return std::nullopt;
  std::string text;
  try {
    if (!key->ValueExists(kWindowLayoutKey)) return std::nullopt;
    text = key->ReadString(kWindowLayoutKey);
  } catch (const TrawlixError&) {
    return std::nullopt;
  }
  // "WIDTH,HEIGHT,LIST,MAXIMISED": whole numbers a screen could hold, and 0 or 1.
  WindowLayout layout;
  std::array<char, 3> commas{};
  int maximised = 0;
  std::istringstream in(text);
  // "1200,800,300,0" is read as number, comma, number and so on. A number too large for int fails
  // the extraction, and anything but blanks after the last number refuses the whole text.
  if (!(in >> layout.width >> commas[0] >> layout.height >> commas[1] >> layout.listWidth >>
        commas[2] >> maximised) ||
      commas != std::array<char, 3>{',', ',', ','} || (maximised != 0 && maximised != 1) ||
      !(in >> std::ws).eof()) {
    return std::nullopt;
  }
  layout.maximised = maximised == 1;
  constexpr int kLargest = 100000;
  // A list width of 0 is allowed, but the list may not be wider than the window.
  if (layout.width <= 0 || layout.height <= 0 || layout.listWidth < 0 || layout.width > kLargest ||
      layout.height > kLargest || layout.listWidth > layout.width) {
    return std::nullopt;
  }
  return layout;
}

// The text must keep the order and commas LoadWindowLayout expects. Ranges are checked only there,
// when the layout is read.
void SettingsStore::WriteWindowLayout(const WindowLayout& layout) {
  const std::unique_ptr<SettingsKey> key = backend_.OpenKey();
  if (!key) return;
  try {
    key->WriteString(kWindowLayoutKey,
                     std::to_string(layout.width) + "," + std::to_string(layout.height) + "," +
                         std::to_string(layout.listWidth) + "," + (layout.maximised ? "1" : "0"));
  } catch (const TrawlixError&) {
    // Not kept: the next start takes the design layout.
  }
}

SettingsWrite SettingsStore::Write(const TSettingsForm& form) {
  SettingsWrite write;
  const std::unique_ptr<SettingsKey> key = backend_.OpenKey();
  // Rows written before a failure stay written. Without a key each row is skipped yet counted, so
  // the write ends Complete().
  for (; write.rowsDone < JobOptions().size(); ++write.rowsDone) {
    const JobOption& option = JobOptions()[write.rowsDone];
    if (!key) continue;
    try {
      key->WriteString(option.key, StoredText(option, form));
    } catch (const TrawlixError& error) {
      write.error = std::string(error.what()) + " in " + backend_.Location();
      break;
    }
  }
  return write;
}

JobOptionValues ValuesFromDefaults(const TStoredDefaults& defaults, const SettingsLoad& load) {
  JobOptionValues values;
  values.mediapath = DefaultSavePath();
  const auto options = JobOptions();
  for (size_t row = 0; row < options.size() && load.Done(row); ++row) {
    const JobOption& option = options[row];
    if (option.kind == OptionKind::ImageTypes) {
      TickImageTypes(defaults.*option.cachedText, values);
    } else if (option.ticked != nullptr) {
      // Asked before IsNumber(), because a ticked option also keeps its value in cachedNumber and
      // has to become a tick, not the text "1".
      values.*option.ticked = defaults.*option.cachedNumber != 0;
    } else if (option.IsNumber()) {
      values.*option.text = std::to_string(defaults.*option.cachedNumber);
    } else {
      values.*option.text = defaults.*option.cachedText;
    }
  }
  return values;
}

}  // namespace trawlix
