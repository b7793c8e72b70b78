#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/prompter.h"
#include "platform/shell_open.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace trawlix {

// The file commands on the images selected in the list (and so in the gallery, which
// shares its selection): delete, move to, copy to, and opening an image's address or the
// page it was found on. One image is handled as it always was; several are handled
// together, with one question before a deletion and one message for whatever failed.
class TImageCommands {
 public:
  TImageCommands(QTreeWidget& list, Prompter& prompter, FileOperations& files, ShellOpener& shell,
                 std::function<std::string(const QTreeWidgetItem*)> pathOf);

  // To the Trash by default (deleted where there is none); for good after a question.
  enum class Removal { ToTrash, ForGood };
  void Delete(Removal removal = Removal::ToTrash);
  void MoveTo();
  void CopyTo();
  // Hand the desktop the image's address, or the page of it (an image search's result page,
  // else the page its link was found on): http(s) alone, anything else refused with a message.
  void OpenAddress();
  void OpenSourcePage();

  // The role of a row's address column that holds an image search result's own page.
  static constexpr int kResultPageRole = Qt::UserRole + 1;

  // The selected rows in list order.
  std::vector<QTreeWidgetItem*> Selected() const;

 private:
  void OpenWebAddress(const QString& address);
  bool RemoveFile(const std::string& path, Removal removal);
  enum class Transfer { Move, Copy };
  void MoveOrCopy(Transfer transfer);
  void SelectAfterRemoval(int index);
  // Where a moved or copied file goes: the folder without its trailing separators.
  static std::string TargetIn(const std::string& folder, const QTreeWidgetItem* item);

  QTreeWidget& list_;
  Prompter& prompter_;
  FileOperations& files_;
  ShellOpener& shell_;
  std::function<std::string(const QTreeWidgetItem*)> pathOf_;
};

// "2 of 5 images were not moved:" ("1 of 5 images was not moved:") and a line for each,
// or nothing when none failed.
std::string FailureReport(size_t failed, size_t tried, const std::string& verb,
                          const std::vector<std::string>& lines);

}  // namespace trawlix
