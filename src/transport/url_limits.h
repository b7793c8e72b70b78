#pragma once

#include <cstddef>

namespace trawlix {

// The longest URL the splitter and the resolver accept, in bytes.
inline constexpr size_t kMaxUrlLength = 8192;

}  // namespace trawlix
