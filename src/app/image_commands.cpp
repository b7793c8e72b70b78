#include "app/image_commands.h"

#include <QDir>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "platform/qt_text.h"

namespace trawlix {
namespace {

constexpr const char* kSelectFirst = "You should select a image first";

// An address the desktop may be handed: a web page or image. A record read from a folder
// may name anything (a file: of a launcher, javascript:), which is never opened.
bool IsWebAddress(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  return url.isValid() && (url.scheme() == "http" || url.scheme() == "https") &&
         !url.host().isEmpty();
}
constexpr const char* kMissing = "file not exist!";

std::string NameOf(const QTreeWidgetItem* item) { return Std8(item->text(0)); }

}  // namespace

std::string FailureReport(size_t failed, size_t tried, const std::string& verb,
                          const std::vector<std::string>& lines) {
  if (failed == 0) return {};
  std::string report = std::to_string(failed) + " of " + std::to_string(tried) + " images " +
                       (failed == 1 ? "was not " : "were not ") + verb + ":";
  for (const std::string& line : lines) report.append("\n").append(line);
  return report;
}

TImageCommands::TImageCommands(QTreeWidget& list, Prompter& prompter, FileOperations& files,
                               ShellOpener& shell,
                               std::function<std::string(const QTreeWidgetItem*)> pathOf)
    : list_(list), prompter_(prompter), files_(files), shell_(shell), pathOf_(std::move(pathOf)) {}

std::vector<QTreeWidgetItem*> TImageCommands::Selected() const {
  // Each row's place is looked up once: a select-all of a large harvest stays quick.
  std::vector<std::pair<int, QTreeWidgetItem*>> placed;
  for (QTreeWidgetItem* item : list_.selectedItems()) {
    placed.emplace_back(list_.indexOfTopLevelItem(item), item);
  }
  // Top-level rows have different indexes, so the pairs sort by place and the pointers do not
  // decide the order.
  std::sort(placed.begin(), placed.end());
  std::vector<QTreeWidgetItem*> selected;
  selected.reserve(placed.size());
  for (const auto& [index, item] : placed) selected.push_back(item);
  return selected;
}

void TImageCommands::SelectAfterRemoval(int index) {
  const int count = list_.topLevelItemCount();
  if (count == 0) return;
  // The index is the first removed row's old place, where the next remaining row now stands.
  // Removing row 2 of 5 selects the new row 2; removing the last, row 4, leaves 4 rows and 4 % 4
  // wraps to row 0. The empty list has to return earlier, before the division.
  QTreeWidgetItem* next = list_.topLevelItem(index % count);
  list_.setCurrentItem(next);
  next->setSelected(true);
}

bool TImageCommands::RemoveFile(const std::string& path, Removal removal) {
  if (removal == Removal::ToTrash && files_.MoveToTrash(path)) return true;
  return files_.Remove(path);  // for good, or where the desktop has no Trash
}

void TImageCommands::Delete(Removal removal) {
  const std::vector<QTreeWidgetItem*> selected = Selected();
  if (selected.empty()) {
    prompter_.Message(Prompter::Kind::Plain, kSelectFirst);
    return;
  }
  const int first = list_.indexOfTopLevelItem(selected.front());
  const bool forGood = removal == Removal::ForGood;
  if (selected.size() == 1) {
    QTreeWidgetItem* item = selected.front();
    const std::string path = pathOf_(item);
    if (files_.Exists(path)) {
      if (forGood && !prompter_.ConfirmYesCancel("Delete " + NameOf(item) + " for good?")) return;
      if (!RemoveFile(path, removal)) return;  // one image: a failed deletion stays silent
    } else {
      prompter_.Message(Prompter::Kind::Plain, kMissing);
    }
    delete item;
    SelectAfterRemoval(first);
    return;
  }
  if (!prompter_.ConfirmYesCancel("Delete " + std::to_string(selected.size()) + " images" +
                                  (forGood ? " for good?" : "?"))) {
    return;
  }
  std::vector<std::string> failures;
  {
    // The viewer follows the row selected at the end, not each row on the way.
    const QSignalBlocker quiet(list_);
    for (QTreeWidgetItem* item : selected) {
      const std::string path = pathOf_(item);
      if (!files_.Exists(path)) {
        failures.push_back(NameOf(item) + ": " + kMissing);  // gone already: leaves the list
      } else if (!RemoveFile(path, removal)) {
        failures.push_back(NameOf(item) + ": could not be deleted");
        continue;
      }
      delete item;
    }
    list_.clearSelection();
    list_.setCurrentItem(nullptr);
  }
  SelectAfterRemoval(first);
  if (!failures.empty()) {
    prompter_.Message(Prompter::Kind::Warning,
                      FailureReport(failures.size(), selected.size(), "deleted", failures));
  }
}

// The root "/" is stripped to nothing and gives "/a.jpg"; "/pics/" gives "/pics/a.jpg". The name
// is the row's first column, not the last part of its present path.
std::string TImageCommands::TargetIn(const std::string& folder, const QTreeWidgetItem* item) {
  std::string directory = folder;
  // The root comes back with its separator: no doubled one before the name.
  while (!directory.empty() && directory.back() == '/') directory.pop_back();
  return directory + "/" + NameOf(item);
}

void TImageCommands::MoveTo() { MoveOrCopy(Transfer::Move); }

void TImageCommands::CopyTo() { MoveOrCopy(Transfer::Copy); }

void TImageCommands::MoveOrCopy(Transfer transfer) {
  const std::vector<QTreeWidgetItem*> selected = Selected();
  if (selected.empty()) {
    prompter_.Message(Prompter::Kind::Plain, kSelectFirst);
    return;
  }
  const bool moving = transfer == Transfer::Move;
  const char* const error = moving ? "move file error" : "copy file error";
  // One image that is gone is told before the folder is asked for, as it always was.
  if (selected.size() == 1 && !files_.Exists(pathOf_(selected.front()))) {
    prompter_.Message(Prompter::Kind::Plain, kMissing);
    return;
  }
  const auto folder = prompter_.ChooseFolder("select a directory", QDir::homePath().toStdString());
  // Without a chosen folder nothing has been touched yet.
  if (!folder) return;
  std::vector<std::string> failures;
  std::vector<QTreeWidgetItem*> moved;
  for (QTreeWidgetItem* item : selected) {
    const std::string path = pathOf_(item);
    // Looked up again for each image, since a file can vanish while the folder dialog is open.
    if (!files_.Exists(path)) {
      failures.push_back(NameOf(item) + ": " + kMissing);
      continue;
    }
    const std::string target = TargetIn(*folder, item);
    const bool done =
        moving ? files_.MoveNoOverwrite(path, target) : files_.CopyNoOverwrite(path, target);
    if (!done) {
      failures.push_back(NameOf(item) + ": " + error);
    } else if (moving) {
      // Only noted here; the rows are deleted together below with the list's signals blocked.
      // Copied images keep their rows.
      moved.push_back(item);
    }
  }
  if (!moved.empty()) {
    // Moved images leave the list; no other row is selected in their place.
    {
      const QSignalBlocker quiet(list_);
      // Cleared before the rows go, so that the current row does not wander from one doomed row to
      // the next.
      list_.setCurrentItem(nullptr);
      for (QTreeWidgetItem* item : moved) delete item;
      // Images that failed to move stay in the list but lose their selection too.
      list_.clearSelection();
    }
    list_.setCurrentItem(nullptr);
  }
  if (selected.size() == 1) {
    // An image that vanished after the first check also gets this general text, as its own failure
    // line is not shown.
    if (!failures.empty()) prompter_.Message(Prompter::Kind::Plain, error);
  } else if (!failures.empty()) {
    prompter_.Message(
        Prompter::Kind::Warning,
        FailureReport(failures.size(), selected.size(), moving ? "moved" : "copied", failures));
  }
}

void TImageCommands::OpenWebAddress(const QString& address) {
  if (!IsWebAddress(address)) {
    prompter_.Message(Prompter::Kind::Plain,
                      "Not opened: " + Std8(address) + " is no web address (http or https)");
    return;
  }
  shell_.Open(Std8(address));
}

void TImageCommands::OpenAddress() {
  const std::vector<QTreeWidgetItem*> selected = Selected();
  if (!selected.empty()) OpenWebAddress(selected.front()->text(1));
}

void TImageCommands::OpenSourcePage() {
  const std::vector<QTreeWidgetItem*> selected = Selected();
  if (selected.empty()) {
    prompter_.Message(Prompter::Kind::Plain, kSelectFirst);
    return;
  }
  const QTreeWidgetItem* item = selected.front();
  // An image search's result has a page of its own; else the page the link was found on.
  const QString resultPage = item->data(1, kResultPageRole).toString();
  const QString page = item->data(1, Qt::UserRole).toString();
  OpenWebAddress(!resultPage.isEmpty() ? resultPage : !page.isEmpty() ? page : item->text(1));
}

}  // namespace trawlix
