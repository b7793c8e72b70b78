#include <filesystem>
#include <system_error>

#include "harvest/keep_stages.h"
#include "platform/sha256.h"

namespace trawlix {
namespace {

// A file the record does not know (from before records, or a run killed between its rename
// and its record line) that holds these bytes is this image's file.
bool HoldsSame(const ImageFacts& image) {
  std::error_code error;
  const auto size = std::filesystem::file_size(image.path, error);
  return !error && static_cast<int64_t>(size) == image.bytes &&
         FileSha256(image.path) == image.sha256;
}

}  // namespace

Committed NameAndCommit(ImageFacts& image, PartialFile& file,
                        const std::function<std::string(const std::string& wanted)>& nameFor) {
  // A name only for what is kept: one the filters refused or a copy took none.
  if (nameFor) image.path = nameFor(image.path);
  // A name taken by other bytes gets another; a few tries are plenty.
  for (int attempt = 0; attempt < 16 && !image.path.empty(); ++attempt) {
    switch (file.CommitAs(image.path)) {
      case PartialFile::Commit::Done:
        return Committed::Saved;
      case PartialFile::Commit::Failed:
        return Committed::Failed;
      case PartialFile::Commit::NameTaken:
        if (HoldsSame(image)) return Committed::SameAsTaken;
        image.path = nameFor ? nameFor(image.path) : std::string();
        break;
    }
  }
  return Committed::Failed;
}

}  // namespace trawlix
