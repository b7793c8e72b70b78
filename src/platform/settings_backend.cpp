#include "platform/settings_backend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <cstdlib>

#include "platform/errors.h"

namespace trawlix {
namespace {

QString ToQt(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

class IniSettingsKey final : public SettingsKey {
 public:
  // readable false: the file is not read (not a regular file, or no read access); values
  // read as absent and writes fail.
  IniSettingsKey(const QString& filePath, bool readable)
      : settings_(readable ? filePath : QString(), QSettings::IniFormat), readable_(readable) {}

  bool ValueExists(const std::string& name) override { return settings_.contains(ToQt(name)); }

  std::string ReadString(const std::string& name) override {
    const QVariant value = settings_.value(ToQt(name));
    // A list ("a, b" unquoted), a typed @Variant or a byte array is not a plain string.
    if (value.typeId() != QMetaType::QString) {
      throw TrawlixError(FormatWithArgument("Invalid data type for '%s'", name));
    }
    return value.toString().toStdString();
  }

  void WriteString(const std::string& name, const std::string& value) override {
    if (!readable_) throw TrawlixError(FormatWithArgument("Failed to set data for '%s'", name));
    settings_.setValue(ToQt(name), ToQt(value));
    settings_.sync();
    if (settings_.status() != QSettings::NoError) {
      throw TrawlixError(FormatWithArgument("Failed to set data for '%s'", name));
    }
  }

 private:
  QSettings settings_;
  bool readable_;
};

}  // namespace

IniSettingsBackend::IniSettingsBackend(std::string filePath) : filePath_(std::move(filePath)) {}

std::string IniSettingsBackend::DefaultFilePath() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = std::string(home) + "/.config";
  } else {
    base = ".config";
  }
  return base + "/Trawlix/Trawlix.conf";
}

std::unique_ptr<SettingsKey> IniSettingsBackend::OpenKey() {
  const QString path = ToQt(filePath_);
  const QFileInfo info(path);
  if (!info.exists()) {
    // The first load makes the key; a folder that cannot hold it reads as empty.
    QFile file(path);
    const bool made = QDir().mkpath(info.absolutePath()) && file.open(QIODevice::WriteOnly);
    file.close();
    if (!made) return std::make_unique<IniSettingsKey>(path, false);
  }
  // A FIFO, a folder or a device is never read (reading a FIFO would wait forever); a file
  // the user may only read is read all the same.
  const QFileInfo now(path);
  const bool readable = now.isFile() && now.isReadable();
  return std::make_unique<IniSettingsKey>(path, readable);
}

}  // namespace trawlix
