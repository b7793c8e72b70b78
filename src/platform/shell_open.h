#pragma once

#include <string>

namespace trawlix {

// Opens a URL or a local file or folder with the desktop's handler.
class ShellOpener {
 public:
  virtual ~ShellOpener() = default;
  virtual bool Open(const std::string& target) = 0;
};

class DesktopShellOpener final : public ShellOpener {
 public:
  bool Open(const std::string& target) override;
};

}  // namespace trawlix
