/*
 * Stands in for a user at the prompts: every call first appends what was asked to one shared list,
 * and the calls that need an answer then take the next one from the front of their own queue. A
 * test therefore fills the queues before the code under test runs and reads the list afterwards.
 */
#include "support/fake_prompter.h"

namespace trawlix::testing {

void FakePrompter::Message(Kind kind, const std::string& text) {
  shown.push_back({"message", kind, text});
}

bool FakePrompter::ConfirmYesCancel(const std::string& text) {
  shown.push_back({"confirm", Kind::Plain, text});
  if (confirmAnswers.empty()) return false;
  const bool answer = confirmAnswers.front();
  confirmAnswers.pop_front();
  return answer;
}

void FakePrompter::StandardError(const std::string& text) {
  shown.push_back({"error", Kind::Error, text});
}

std::optional<std::string> FakePrompter::ChooseFolder(const std::string& caption,
                                                      const std::string& /*root*/) {
  shown.push_back({"folder", Kind::Plain, caption});
  if (folderAnswers.empty()) return std::nullopt;
  auto answer = folderAnswers.front();
  folderAnswers.pop_front();
  return answer;
}

std::optional<std::string> FakePrompter::ChooseFile(const std::string& caption,
                                                    const std::string& /*start*/) {
  shown.push_back({"file", Kind::Plain, caption});
  // To the caller an exhausted queue looks the same as a scripted nullopt.
  if (fileAnswers.empty()) return std::nullopt;
  auto answer = fileAnswers.front();
  fileAnswers.pop_front();
  return answer;
}

std::vector<std::string> FakePrompter::Texts() const {
  std::vector<std::string> texts;
  for (const Shown& box : shown) texts.push_back(box.text);
  return texts;
}

}  // namespace trawlix::testing
