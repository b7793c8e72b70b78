/*
 * Reads the browser's stored options into a BrowserSettings that starts out with its defaults, so
 * a missing or unusable value changes nothing. The number options go through one range check,
 * which leaves a message in the caller's list for each stored value it turns down. Beside that,
 * the render mode's text is mapped to its enum and the browser program is looked up on PATH.
 */
#include "render/render_settings.h"

#include <unistd.h>

#include <QStandardPaths>

#include "platform/errors.h"
#include "platform/int_conv.h"
#include "platform/settings_backend.h"

namespace trawlix {

namespace {

struct NumberRow {
  const char* key;
  int32_t minimum;
  int32_t maximum;
};

// A stored whole number in its range, or nothing (and a line in corrected) when it is not.
std::optional<int32_t> ReadNumber(SettingsKey& key, const NumberRow& row,
                                  std::vector<std::string>& corrected) {
  // An absent value is no mistake, so it adds nothing to corrected. This call and ReadString stand
  // outside the try: a TrawlixError from them passes on to LoadBrowserSettings and ends the
  // reading there.
  if (!key.ValueExists(row.key)) return std::nullopt;
  const std::string stored = key.ReadString(row.key);
  try {
    // A TrawlixError from StrToInt ends in the empty catch and so gets the same message as a
    // number out of range, such as 601 for "renderdeadline".
    const int32_t value = StrToInt(stored);
    if (value >= row.minimum && value <= row.maximum) return value;
  } catch (const TrawlixError&) {
  }
  corrected.push_back(std::string("\"") + row.key + "\" should be a whole number from " +
                      std::to_string(row.minimum) + " to " + std::to_string(row.maximum) +
                      " (it is " + stored + "; the default is used)");
  return std::nullopt;
}

}  // namespace

// The match is exact, case included: "Auto" gives nothing.
std::optional<RenderMode> ParseRenderMode(std::string_view text) {
  if (text == "never") return RenderMode::Never;
  if (text == "auto") return RenderMode::Auto;
  if (text == "always") return RenderMode::Always;
  return std::nullopt;
}

BrowserSettings LoadBrowserSettings(SettingsBackend& backend, std::vector<std::string>& corrected) {
  BrowserSettings settings;
  const std::unique_ptr<SettingsKey> key = backend.OpenKey();
  // Without a key the defaults are returned and corrected stays as it was.
  if (!key) return settings;
  try {
    if (const auto sandbox = ReadNumber(*key, {"rendersandbox", 0, 1}, corrected)) {
      settings.sandbox = *sandbox == 1;
    }
    if (const auto seconds = ReadNumber(*key, {"renderdeadline", 1, 600}, corrected)) {
      settings.protocolDeadlineSeconds = *seconds;
    }
    if (const auto megabytes = ReadNumber(*key, {"rendermemory", 64, 1 << 20}, corrected)) {
      // Widened before the shift, since 2048 MB is already 2^31 bytes, too much for an int32_t.
      settings.memoryCapBytes = int64_t{*megabytes} << 20;
    }
    // Each render is a browser context with its own processes: two cores carry one.
    if (const auto slots = ReadNumber(*key, {"renderslots", 1, 8}, corrected)) {
      settings.renderSlots = *slots;
    }
    if (const auto megabytes = ReadNumber(*key, {"renderheld", 8, 1 << 16}, corrected)) {
      settings.budget.maxHeldBytes = int64_t{*megabytes} << 20;
    }
    if (const auto count = ReadNumber(*key, {"renderimagerequests", 1, 1000000}, corrected)) {
      settings.budget.maxImageRequests = *count;
    }
    if (const auto count = ReadNumber(*key, {"renderrequests", 1, 1000000}, corrected)) {
      settings.budget.maxRequests = *count;
    }
  } catch (const TrawlixError& error) {
    corrected.push_back(std::string(error.what()) + " (the browser's options keep their defaults)");
  }
  return settings;
}

std::string FindBrowserExecutable() {
  return QStandardPaths::findExecutable(kBrowserPackage).toStdString();
}

}  // namespace trawlix
