/*
 * Shows messages, questions and choosers as modal Qt dialogs over the window in parent_. A call
 * returns only when the user has closed its dialog, and events such as timers go on being handled
 * meanwhile. Text comes in and goes out as UTF-8 std::string and is QString only in between.
 */
#include "app/message_box_prompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace trawlix {
namespace {

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

QMessageBox::Icon IconOf(Prompter::Kind kind) {
  switch (kind) {
    case Prompter::Kind::Information:
      return QMessageBox::Information;
    case Prompter::Kind::Warning:
      return QMessageBox::Warning;
    case Prompter::Kind::Error:
      return QMessageBox::Critical;
    // Plain leaves the switch for NoIcon; without a default label the compiler can warn about a
    // Kind added later and not handled here.
    case Prompter::Kind::Plain:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

void MessageBoxPrompter::Message(Kind kind, const std::string& text) {
  QMessageBox box(IconOf(kind), QApplication::applicationDisplayName(), ToQt(text), QMessageBox::Ok,
                  parent_);
  box.exec();
}

// Cancel is the default button, so Enter pressed at once, Escape and closing the box all give
// false.
bool MessageBoxPrompter::ConfirmYesCancel(const std::string& text) {
  return QMessageBox::question(parent_, QApplication::applicationDisplayName(), ToQt(text),
                               QMessageBox::Yes | QMessageBox::Cancel,
                               QMessageBox::Cancel) == QMessageBox::Yes;
}

void MessageBoxPrompter::StandardError(const std::string& text) {
  QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), ToQt(text),
                  QMessageBox::Ok, parent_);
  box.exec();
}

std::optional<std::string> MessageBoxPrompter::ChooseFolder(const std::string& caption,
                                                            const std::string& root) {
  const QString chosen = QFileDialog::getExistingDirectory(parent_, ToQt(caption), ToQt(root));
  // Qt reports a cancelled chooser as an empty string; nullopt keeps callers from taking that for
  // a path.
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

std::optional<std::string> MessageBoxPrompter::ChooseFile(const std::string& caption,
                                                          const std::string& start) {
  const QString chosen = QFileDialog::getOpenFileName(parent_, ToQt(caption), ToQt(start));
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

}  // namespace trawlix
