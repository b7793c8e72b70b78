/*
 * Shares one record object among the jobs that open the same folder with the same access. Open
 * counts a user, TryTake gives one job the turn by pairing holder with the record's lock, and
 * Leave undoes both. When reading moves the record's position, leftoversDue is set again.
 */
#include "harvest/folder_records.h"

namespace trawlix {

Expected<TFolderRecords::Folder*, RecordError> TFolderRecords::Open(const std::string& folder,
                                                                    RecordAccess access) {
  std::string key = folder;
  key += access == RecordAccess::ReadWrite ? "\n+" : "\nr";
  std::unique_ptr<Folder>& slot = folders_[key];
  if (!slot) slot = std::make_unique<Folder>();
  Folder& shared = *slot;
  // The file stays open while a job uses it: a second job only joins.
  if (shared.users == 0 || !shared.record.IsOpen()) {
    const uint64_t readBefore = shared.record.ReadTo();
    if (RecordResult opened = shared.record.Open(folder, access); !opened) {
      return Unexpected(opened.error());
    }
    if (shared.record.ReadTo() != readBefore) shared.leftoversDue = true;
  }
  ++shared.users;
  return &shared;
}

RecordResult TFolderRecords::TryTake(Folder& folder, const void* job, bool& taken) {
  taken = folder.holder == job;
  if (taken) return {};
  // Busy is no error: the result is a success and taken stays false.
  if (folder.holder != nullptr || !folder.record.TryLock()) return {};
  folder.holder = job;
  // Set before reading on, so a read error leaves the folder held until Leave.
  taken = true;
  const uint64_t readBefore = folder.record.ReadTo();
  RecordResult readOn = folder.record.ReadOn();
  if (folder.record.ReadTo() != readBefore) folder.leftoversDue = true;
  return readOn;
}

void TFolderRecords::Leave(Folder& folder, const void* job) noexcept {
  if (folder.holder == job) {
    folder.holder = nullptr;
    folder.record.Unlock();
  }
  if (folder.users > 0 && --folder.users == 0) folder.record.Close();
}

}  // namespace trawlix
