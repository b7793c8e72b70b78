#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/job_options.h"
#include "jobs/publicvar.h"
#include "platform/settings_backend.h"

namespace trawlix {

// The global settings dialog's controls, as the store writes them.
using TSettingsForm = JobOptionValues;

// How far a load got. Rows before `rowsDone` (in the order of JobOptions()) are in the
// cache and are shown; a load stops at the first value that is not a whole number or not
// a plain string, with the message in `error`.
struct SettingsLoad {
  size_t rowsDone = 0;
  std::string error;
  // Values out of their range, each replaced by its default, with the Add Job dialog's
  // message, the key and the file.
  std::vector<std::string> corrected;
  bool Done(size_t row) const { return row < rowsDone; }
  bool Done(std::string_view key) const { return Done(OptionIndex(key)); }
  bool Complete() const { return rowsDone == JobOptions().size(); }
};

// How far a write got; a failed write stops it with the message in `error`.
struct SettingsWrite {
  size_t rowsDone = 0;
  std::string error;
  bool Complete() const { return rowsDone == JobOptions().size(); }
};

// The main window's size and the width of its image list pane, kept for the next start.
struct WindowLayout {
  int width = 0;
  int height = 0;
  int listWidth = 0;
  bool maximised = false;  // the size is then the one it is restored to
};

// The defaults of every job option, one string value each. A key that cannot be
// opened is silent: loading keeps what the cache held, writing skips the value.
class SettingsStore {
 public:
  explicit SettingsStore(SettingsBackend& backend) : backend_(backend) {}

  SettingsLoad Load(DefaultsFor dialog, TStoredDefaults& cache);
  // Into the store's own cache of the stored defaults.
  SettingsLoad Load(DefaultsFor dialog) { return Load(dialog, defaults_); }
  // "savepath" alone, as the main window reads it.
  SettingsLoad LoadSavePath(TStoredDefaults& cache);
  SettingsLoad LoadSavePath() { return LoadSavePath(defaults_); }
  // The stored defaults as last loaded into the store's own cache.
  const TStoredDefaults& Defaults() const { return defaults_; }
  // The folder "Open image directory" shows before any job: "savepath" as stored (even
  // empty), the default save path when there is none; nothing when the key cannot open.
  std::optional<std::string> SavePathToOpen();
  SettingsWrite Write(const TSettingsForm& form);
  // The window's layout as last kept ("windowlayout"); nothing when none was, or what is
  // there is no layout a window could take.
  std::optional<WindowLayout> LoadWindowLayout();
  // Silent when it cannot be stored: the next start takes the design layout.
  void WriteWindowLayout(const WindowLayout& layout);

 private:
  SettingsLoad LoadRows(DefaultsFor dialog, size_t rowCount, TStoredDefaults& cache);

  SettingsBackend& backend_;
  TStoredDefaults defaults_;
};

// The dialog values that the rows a load reached give; design-time values for the rest.
JobOptionValues ValuesFromDefaults(const TStoredDefaults& defaults, const SettingsLoad& load);

}  // namespace trawlix
