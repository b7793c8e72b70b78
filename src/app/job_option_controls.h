#pragma once

#include <QWidget>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "jobs/job_form.h"
#include "jobs/settings_store.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class QToolButton;

namespace trawlix {

class Prompter;

// The controls of the stored job options, shared by the Add Job and the global settings
// dialogs: made from the option table in their design-time states, shown from values, read
// back as typed. The dialogs arrange them on their own tabs.
class JobOptionControls {
 public:
  // searchDepthName: "Edit_searchdepth" (Add Job) or "edit_searchdepth" (global settings);
  // networkPage: the dialog shows the options of the "Network" page too.
  JobOptionControls(QWidget* owner, const char* searchDepthName, Prompter& prompter,
                    bool networkPage = false);

  void Show(const JobOptionValues& values);
  // The options as the user left them; those without a control here as last shown.
  JobOptionValues Read() const;
  // The edit or check box of an option, by its key.
  QLineEdit* Edit(std::string_view key) const;
  QCheckBox* Check(std::string_view key) const;
  QComboBox* Combo(std::string_view key) const;
  QPlainTextEdit* List(std::string_view key) const;
  // The boxes of the wanted image types (ck_gif, ck_jpg, ...), in stored order.
  const std::vector<QCheckBox*>& TypeChecks() const { return typeChecks_; }
  QCheckBox* TypeCheck(std::string_view name) const;

  // The save path, the two counts and the folder button, for the dialog to place.
  QWidget* SavePathRow() const { return savePathRow_; }
  QWidget* CountRows() const { return countRows_; }
  // The tabs the two dialogs share.
  QWidget* MakeConfigurePage(QWidget* extraTop = nullptr) const;
  QWidget* MakeUrlFilterPage() const;
  QWidget* MakePageFilterPage() const;
  // The "Network" page: each of its options under its caption.
  QWidget* MakeNetworkPage() const;
  // The "Requests" page: the agent, the pace, the speed and the headers of every request.
  QWidget* MakeRequestsPage() const;
  // The "Proxy" page: how requests reach the web.
  QWidget* MakeProxyPage() const;

  QLineEdit* edit_mediapath;
  QToolButton* SpeedButton1;
  QLineEdit* edit_maxpage;
  QLineEdit* edit_maximage;
  QLineEdit* searchdepth;  // Edit_searchdepth or edit_searchdepth
  QCheckBox* ck_usecache;
  QCheckBox* ck_stayonweb;
  QCheckBox* ck_filesize;
  QLineEdit* Edit_minsize;
  QLineEdit* Edit_maxsize;
  QLineEdit* edit_minpixels;
  QLineEdit* edit_maxpixels;
  QCheckBox* ck_urlinclude;
  QLineEdit* edit_urlinclude;
  QCheckBox* ck_urlexclude;
  QLineEdit* Edit_urlexclude;
  QCheckBox* ck_pageinclude;
  QCheckBox* ck_pincs;
  QCheckBox* ck_pinmatch;
  QLineEdit* edit_pageinclude;
  QCheckBox* ck_pageexclude;
  QCheckBox* ck_pexcs;
  QCheckBox* ck_pexmatch;
  QLineEdit* Edit_pageexclude;

 private:
  // Each option of those pages with a control here, under its caption (a box alone).
  void AddRows(QWidget* page, QVBoxLayout* layout, std::initializer_list<OptionPage> pages) const;
  // A file's box with its chooser button beside it.
  QHBoxLayout* FileRow(QWidget* page, const JobOption& option, QLineEdit* edit) const;
  QWidget* owner_;
  Prompter& prompter_;
  std::vector<QWidget*> controls_;  // by the option's row; null for the image types
  JobOptionValues shown_;
  std::vector<QCheckBox*> typeChecks_;  // by the image type's position
  QWidget* savePathRow_;
  QWidget* countRows_;
};

// A labelled edit: the label is the edit's buddy and its accessible name.
QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text,
                    const QString& accessibleName);
QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& caption, bool ticked);
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption);

}  // namespace trawlix
