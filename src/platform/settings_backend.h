#pragma once

#include <memory>
#include <string>

namespace trawlix {

// One open handle on the settings key. Every value is a string.
class SettingsKey {
 public:
  virtual ~SettingsKey() = default;
  virtual bool ValueExists(const std::string& name) = 0;
  // Throws TrawlixError "Invalid data type for '<name>'" for a value that is not a plain string.
  virtual std::string ReadString(const std::string& name) = 0;
  // Throws TrawlixError "Failed to set data for '<name>'" when the value could not be stored.
  virtual void WriteString(const std::string& name, const std::string& value) = 0;
};

class SettingsBackend {
 public:
  virtual ~SettingsBackend() = default;
  // Opens the key, creating it when missing; nothing when that fails. Reading needs read
  // access only; a write that cannot be stored fails.
  virtual std::unique_ptr<SettingsKey> OpenKey() = 0;
  // Where the settings live, for messages.
  virtual std::string Location() const { return "the settings"; }
};

// The key is an INI file of the user's: $XDG_CONFIG_HOME/Trawlix/Trawlix.conf by default.
class IniSettingsBackend final : public SettingsBackend {
 public:
  explicit IniSettingsBackend(std::string filePath = DefaultFilePath());
  std::unique_ptr<SettingsKey> OpenKey() override;
  std::string Location() const override { return filePath_; }
  const std::string& FilePath() const { return filePath_; }

  static std::string DefaultFilePath();

 private:
  std::string filePath_;
};

}  // namespace trawlix
