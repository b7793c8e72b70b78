#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawlix {

class SettingsBackend;

// When a page is rendered in the headless browser besides being scanned as it came: never,
// when it shows signs of being built by its scripts, or always.
enum class RenderMode : uint8_t { Never, Auto, Always };

std::optional<RenderMode> ParseRenderMode(std::string_view text);

// What one render may cost: the answers it hands the browser, and its requests.
struct RenderBudget {
  int64_t maxPageBytes = int64_t{32} << 20;    // each answer that is no image (the page cap)
  int64_t maxImageBytes = int64_t{256} << 20;  // each image the browser asks for
  int64_t maxHeldBytes = int64_t{96} << 20;    // all answers the render holds at one time
  int32_t maxImageRequests = 1000;
  int32_t maxRequests = 2000;  // of every kind, images included
};

// What the browser may take and how long it may be waited for.
struct BrowserSettings {
  std::string executable;  // empty: the browser package's program on PATH
  bool sandbox = true;     // off only when the user says so
  int32_t protocolDeadlineSeconds = 5;
  int64_t memoryCapBytes = int64_t{1} << 30;
  int32_t renderSlots = 1;  // pages rendered at once, over every job of the program
  // Of each render; the job's own caps (page, image) come in at the job's start.
  RenderBudget budget{};
};

// Loads the stored options of the browser: "rendersandbox", "renderdeadline", "rendermemory"
// (MB), "renderslots", "renderheld" (MB), "renderimagerequests" and "renderrequests"; a value that
// cannot be used keeps its default, and corrected says so. (Which pages render, and for how long,
// are job options.)
BrowserSettings LoadBrowserSettings(SettingsBackend& backend, std::vector<std::string>& corrected);

// The program of the browser package, found on PATH; empty when it is not installed.
std::string FindBrowserExecutable();
inline constexpr char kBrowserPackage[] = "chromium-headless-shell";

}  // namespace trawlix
