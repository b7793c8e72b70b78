#pragma once

#include <functional>
#include <optional>
#include <string>

#include "harvest/image_record.h"
#include "imaging/image_formats.h"
#include "platform/partial_file.h"
#include "transport/image_facts.h"

namespace trawlix {

// The stages a complete download goes through on the main thread, in this order, after the
// filters that ran while it was fetched; each in a file of its own.

// 1. Content (keep_content_kind.cpp): bytes of another kind than the name says give the file
// the extension of their kind; an untyped image's name gets its kind's.
void NameByContent(ImageFacts& image, const ImageFormat* detected);

// 2. Same content (keep_same_content.cpp): a file the record holds with these bytes, still
// unchanged, is this image's; it is given back as the record line this image makes (its own
// URL, page, alt and title, with that file), or nothing when none holds them.
std::optional<ImageFacts> KeptCopyOf(const ImageFacts& image, const TImageRecord* record);
// Whether a recorded file is still there as it was recorded.
bool KeptFileHolds(const ImageFacts& held);

// 3. Name and commit (keep_name_commit.cpp): the file takes its name (nameFor makes the
// wanted one unique; a name a file took meanwhile asks it for the next), never replacing a
// file; a file of that name that holds these very bytes is this image's already.
enum class Committed { Saved, SameAsTaken, Failed };
Committed NameAndCommit(ImageFacts& image, PartialFile& file,
                        const std::function<std::string(const std::string& wanted)>& nameFor);

}  // namespace trawlix
