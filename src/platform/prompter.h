#pragma once

#include <optional>
#include <string>

namespace trawlix {

// Everything that asks the user or tells the user something in a modal box.
// The window uses message boxes; tests use a fake with scripted answers.
class Prompter {
 public:
  enum class Kind { Plain, Information, Warning, Error };

  virtual ~Prompter() = default;
  // A modal box with one OK button.
  virtual void Message(Kind kind, const std::string& text) = 0;
  // Yes / Cancel; true for Yes.
  virtual bool ConfirmYesCancel(const std::string& text) = 0;
  // The application's standard error box, for errors no handler caught.
  virtual void StandardError(const std::string& text) = 0;
  // Folder chooser; nothing when the user cancels.
  virtual std::optional<std::string> ChooseFolder(const std::string& caption,
                                                  const std::string& root) = 0;
  // File chooser for a file to read, starting where `start` is (a file or a folder);
  // nothing when the user cancels.
  virtual std::optional<std::string> ChooseFile(const std::string& caption,
                                                const std::string& start) = 0;
};

}  // namespace trawlix
