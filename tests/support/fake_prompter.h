#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/prompter.h"

namespace trawlix::testing {

// Records every box it is asked to show and answers from a script, never blocking.
class FakePrompter final : public Prompter {
 public:
  struct Shown {
    std::string what;  // "message", "confirm", "error", "folder" or "file"
    Kind kind = Kind::Plain;
    std::string text;
  };

  void Message(Kind kind, const std::string& text) override;
  bool ConfirmYesCancel(const std::string& text) override;
  void StandardError(const std::string& text) override;
  std::optional<std::string> ChooseFolder(const std::string& caption,
                                          const std::string& root) override;
  std::optional<std::string> ChooseFile(const std::string& caption,
                                        const std::string& start) override;

  // Scripted answers, used in order; with none left a confirmation answers Cancel and
  // the folder chooser is cancelled.
  std::deque<bool> confirmAnswers;
  std::deque<std::optional<std::string>> folderAnswers;
  std::deque<std::optional<std::string>> fileAnswers;

  std::vector<Shown> shown;
  std::vector<std::string> Texts() const;
};

}  // namespace trawlix::testing
