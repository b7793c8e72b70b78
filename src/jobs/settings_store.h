#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "jobs/publicvar.h"
#include "platform/settings_backend.h"

namespace trawlix {

// The stored values in the order in which they are loaded and written.
enum class SettingRow : size_t {
  savepath,
  maxpage,
  maximage,
  searchdepth,
  busecache,
  bstayonweb,
  bfilesize,
  minsize,
  maxsize,
  downtype,
  burlinclude,
  urlinclude,
  burlexclude,
  urlexclude,
  bpageinclude,
  bpageinclude_cs,
  bpageinclude_match,
  pageinclude,
  bpageexclude,
  bpageexclude_cs,
  bpageexclude_match,
  pageexclude,
};
inline constexpr size_t kSettingRowCount = 22;

// The two dialogs differ in what an absent "burlexclude" and "urlexclude" load as.
enum class DefaultsFor { AddJob, GlobalSettings };

// Positions in "downtype" (and in TSettingsForm::downtype).
enum class DownType : size_t { gif, jpg, jpeg, png, xbm, bmp };
// Whether a position of a stored "downtype" is on; positions past its end are off.
bool DownTypeOn(const std::string& downtype, DownType type);

// How far a load got. Rows before `rowsDone` are in the cache and are shown; a load
// stops at the first value that is not a whole number or not a plain string, with
// the message in `error`.
struct SettingsLoad {
  size_t rowsDone = 0;
  std::string error;
  bool Done(SettingRow row) const { return static_cast<size_t>(row) < rowsDone; }
  bool Complete() const { return rowsDone == kSettingRowCount; }
};

// How far a write got; a failed write stops it with the message in `error`.
struct SettingsWrite {
  size_t rowsDone = 0;
  std::string error;
  bool Complete() const { return rowsDone == kSettingRowCount; }
};

// The global settings dialog's controls: texts as typed, boxes as ticked.
struct TSettingsForm {
  std::string savepath;
  std::string maxpage;
  std::string maximage;
  std::string searchdepth;
  bool busecache = false;
  bool bstayonweb = false;
  bool bfilesize = false;
  std::string minsize;
  std::string maxsize;
  std::array<bool, 6> downtype{};  // indexed by DownType
  bool burlinclude = false;
  std::string urlinclude;
  bool burlexclude = false;
  std::string urlexclude;
  bool bpageinclude = false;
  bool bpageinclude_cs = false;
  bool bpageinclude_match = false;
  std::string pageinclude;
  bool bpageexclude = false;
  bool bpageexclude_cs = false;
  bool bpageexclude_match = false;
  std::string pageexclude;
};

// The folder under which job folders are made when none is stored: ~/myimages/.
std::string DefaultSavePath();

// The defaults of every job option, one string value each. A key that cannot be
// opened is silent: loading keeps what the cache held, writing skips the value.
class SettingsStore {
 public:
  explicit SettingsStore(SettingsBackend& backend) : backend_(backend) {}

  SettingsLoad Load(DefaultsFor dialog, TStoredDefaults& cache);
  // "savepath" alone, as the main window reads it.
  SettingsLoad LoadSavePath(TStoredDefaults& cache);
  // The folder "Open image directory" shows before any job: "savepath" as stored (even
  // empty), the default save path when there is none; nothing when the key cannot open.
  std::optional<std::string> SavePathToOpen();
  SettingsWrite Write(const TSettingsForm& form);

  static const char* RowName(SettingRow row);

 private:
  SettingsLoad LoadRows(DefaultsFor dialog, size_t rowCount, TStoredDefaults& cache);

  SettingsBackend& backend_;
};

}  // namespace trawlix
