#include "platform/shell_open.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace trawlix {

bool DesktopShellOpener::Open(const std::string& target) {
  const QString text = QString::fromStdString(target);
  // A path without a scheme is a local file or folder, not a relative URL.
  const QUrl url = text.startsWith('/') ? QUrl::fromLocalFile(text) : QUrl(text);
  return QDesktopServices::openUrl(url);
}

}  // namespace trawlix
