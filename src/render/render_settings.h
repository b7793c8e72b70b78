#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawlix {

class SettingsBackend;

// When a page is rendered in the headless browser besides being scanned as it came.
enum class RenderMode : uint8_t { Never, Always };

std::optional<RenderMode> ParseRenderMode(std::string_view text);
std::string_view RenderModeName(RenderMode mode);

// What the browser may take and how long it may be waited for.
struct BrowserSettings {
  std::string executable;  // empty: the browser package's program on PATH
  bool sandbox = true;     // off only when the user says so
  int32_t protocolDeadlineSeconds = 5;
  int64_t memoryCapBytes = int64_t{1} << 30;
};

// The stored render options: "render", "rendersandbox", "rendertimeout", "renderdeadline"
// and "rendermemory" (MB).
struct RenderSettings {
  RenderMode mode = RenderMode::Never;
  int32_t timeoutSeconds = 10;  // one page's render, from its start to its DOM walk
  BrowserSettings browser{};
};

// Loads the stored render options; a value that cannot be used keeps its default, and
// corrected says so.
RenderSettings LoadRenderSettings(SettingsBackend& backend, std::vector<std::string>& corrected);

// The program of the browser package, found on PATH; empty when it is not installed.
std::string FindBrowserExecutable();
inline constexpr char kBrowserPackage[] = "chromium-headless-shell";

}  // namespace trawlix
