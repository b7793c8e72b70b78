/*
 * Writes each message as one prefixed, flushed and counted line, and answers questions itself
 * without waiting for input.
 */
#include "cli/console_prompter.h"

namespace trawlix {

void ConsolePrompter::Line(const char* prefix, const std::string& text) {
  // Must come first, so that the text does not land on the live status line.
  if (BeforeLine) BeforeLine();
  std::fprintf(out_, "trawlix-harvest: %s%s\n", prefix, text.c_str());
  std::fflush(out_);
  ++shown_;
}

void ConsolePrompter::Message(Kind kind, const std::string& text) {
  Line(kind == Kind::Error ? "error: " : kind == Kind::Warning ? "warning: " : "", text);
}

bool ConsolePrompter::ConfirmYesCancel(const std::string& text) {
  // The line records the answer given for the user.
  Line("", text + " (answered Cancel)");
  return false;
}

void ConsolePrompter::StandardError(const std::string& text) { Line("error: ", text); }

std::optional<std::string> ConsolePrompter::ChooseFolder(const std::string&, const std::string&) {
  // No folder counts as chosen, and nothing is printed.
  return std::nullopt;
}

std::optional<std::string> ConsolePrompter::ChooseFile(const std::string&, const std::string&) {
  return std::nullopt;
}

}  // namespace trawlix
