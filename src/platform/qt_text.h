#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace trawlix {

// The engine's byte strings are UTF-8; QString meets them only at the Qt boundary.
inline QString Qt8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string Std8(const QString& text) { return text.toStdString(); }

}  // namespace trawlix
