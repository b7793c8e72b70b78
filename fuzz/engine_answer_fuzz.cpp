// An image search's answer on arbitrary bytes, read as each built-in engine reads it: it is
// results or a reason, and every result has an image URL.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "jobs/search_engines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const trawlix::EngineCatalog catalog = trawlix::LoadEngineCatalog("/nonexistent", nullptr);
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  for (const trawlix::EngineDescription& engine : catalog.engines) {
    const auto results = trawlix::ReadEngineAnswer(engine, answer);
    if (!results) {
      if (results.error().empty()) __builtin_trap();
      continue;
    }
    for (const trawlix::EngineResult& result : results.value()) {
      if (result.image.empty()) __builtin_trap();
    }
  }
  return 0;
}
