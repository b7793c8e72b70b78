#pragma once

#include <cstdio>
#include <functional>

#include "platform/prompter.h"

namespace trawlix {

// Prompter of the command line: every message is a line on stderr; nothing is asked.
class ConsolePrompter final : public Prompter {
 public:
  explicit ConsolePrompter(std::FILE* out = stderr) : out_(out) {}

  void Message(Kind kind, const std::string& text) override;
  bool ConfirmYesCancel(const std::string& text) override;
  void StandardError(const std::string& text) override;
  std::optional<std::string> ChooseFile(const std::string& caption,
                                        const std::string& start) override;
  std::optional<std::string> ChooseFolder(const std::string& caption,
                                          const std::string& root) override;

  // Called before a line is written, so a live status line can be cleared first.
  std::function<void()> BeforeLine;
  int MessagesShown() const { return shown_; }

 private:
  void Line(const char* prefix, const std::string& text);

  std::FILE* out_;
  int shown_ = 0;
};

}  // namespace trawlix
