#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "harvest/image_record.h"

namespace trawlix {

// The records of the job folders this process works in, each read once and then read on,
// so a batch of many jobs into one folder costs each job only what was added since. It also
// gives each folder to one job of the process at a time: the record's flock keeps other
// processes out, but not a second job using the same descriptor.
class TFolderRecords {
 public:
  // A folder as the jobs of this process share it.
  struct Folder {
    TImageRecord record;
    const void* holder = nullptr;  // the job whose turn it is
    int users = 0;                 // jobs that opened it and have not left it
    // Partial files of a crashed run may be there: none looked for them since this process
    // first opened the folder or another run had it.
    bool leftoversDue = true;
  };

  TFolderRecords() = default;
  TFolderRecords(const TFolderRecords&) = delete;
  TFolderRecords& operator=(const TFolderRecords&) = delete;

  // Opens a folder's record for a job: read from the start the first time, read on after.
  Expected<Folder*, RecordError> Open(const std::string& folder, RecordAccess access);
  // The job takes the folder: false while another job of this process or another process
  // has it. Taking it reads on what another process added meanwhile (and then looks for its
  // leftovers again).
  [[nodiscard]] RecordResult TryTake(Folder& folder, const void* job, bool& taken);
  // The job is done with the folder: it lets go of its turn, and the file closes once no job
  // of the process uses it (what was read stays).
  void Leave(Folder& folder, const void* job) noexcept;

 private:
  std::unordered_map<std::string, std::unique_ptr<Folder>> folders_;  // by folder and access
};

}  // namespace trawlix
