/*
 * Lets code that knows only the Prompter interface reach the user through Qt dialogs, over a
 * window that may be set after construction.
 */
#pragma once

#include "platform/prompter.h"

class QWidget;

namespace trawlix {

// The Prompter of the window: modal message boxes and the folder chooser.
class MessageBoxPrompter final : public Prompter {
 public:
  explicit MessageBoxPrompter(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  void Message(Kind kind, const std::string& text) override;
  bool ConfirmYesCancel(const std::string& text) override;
  void StandardError(const std::string& text) override;
  std::optional<std::string> ChooseFile(const std::string& caption,
                                        const std::string& start) override;
  std::optional<std::string> ChooseFolder(const std::string& caption,
                                          const std::string& root) override;

 private:
  // Not owned: a window destroyed before this object has to be replaced through SetParent before
  // the next dialog.
  QWidget* parent_;
};

}  // namespace trawlix
