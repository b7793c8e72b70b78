/*
 * Creates the widgets for the job options from the JobOptions table, arranges them on tab pages
 * and carries values between them and a JobOptionValues. The constructor makes each control once
 * as a child of the dialog and stores it in controls_ under the option's row in the table; the
 * page methods only move these controls into layouts, so a control can be on one page at a time.
 * Show fills the controls and remembers the whole set of values; Read starts from that set and
 * overwrites what has a control. Show should therefore come before Read, or options without a
 * control do not carry the loaded values.
 */
#include "app/job_option_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/prompter.h"
#include "platform/qt_text.h"

namespace trawlix {
namespace {

const char* const kKeywordHint =
    "You can use semicolon (;) to separate multi key words .For example:yahoo;help";

// An explanation in the dialog's colour, wrapped to the width the dialog gives it.
QLabel* MakeMemo(QWidget* parent, const char* name, const QStringList& lines) {
  auto* memo = new QLabel(lines.join('\n'), parent);
  memo->setObjectName(name);
  memo->setWordWrap(true);
  // Joined with spaces, so a screen reader gets running text instead of broken lines.
  memo->setAccessibleName(lines.join(' '));
  return memo;
}

QLabel* MakeHint(QWidget* parent, const char* name) {
  auto* hint = new QLabel(kKeywordHint, parent);
  hint->setObjectName(name);
  hint->setWordWrap(true);
  return hint;
}

QGroupBox* MakeGroup(QWidget* parent, const char* name, const QString& caption) {
  auto* group = new QGroupBox(caption, parent);
  group->setObjectName(name);
  // Captions may carry spaces for looks, which the accessible name drops: " Url exclude filer"
  // becomes "Url exclude filer".
  group->setAccessibleName(caption.trimmed());
  return group;
}

}  // namespace

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text,
                    const QString& accessibleName) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(name);
  edit->setAccessibleName(accessibleName);
  return edit;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& caption, bool ticked) {
  auto* check = new QCheckBox(caption, parent);
  check->setObjectName(name);
  check->setChecked(ticked);
  check->setAccessibleName(caption.trimmed());
  return check;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(name);
  return label;
}

// After this, controls_ has one slot for each row of the option table, null where this dialog has
// no control for the option. The widgets belong to the owner through Qt's parent links, so the
// pointers kept here are not to be deleted.
JobOptionControls::JobOptionControls(QWidget* owner, const char* searchDepthName,
                                     Prompter& prompter, bool networkPage)
    : owner_(owner), prompter_(prompter) {
  savePathRow_ = new QWidget(owner);
  auto* pathLayout = new QGridLayout(savePathRow_);
  pathLayout->setContentsMargins(0, 0, 0, 0);
  const JobOption& savePath = Option("savepath");
  QLabel* Label13 = MakeLabel(savePathRow_, "Label13", savePath.caption);
  edit_mediapath =
      MakeEdit(savePathRow_, savePath.control, Qt8(DefaultSavePath()), savePath.caption);
  Label13->setBuddy(edit_mediapath);
  SpeedButton1 = new QToolButton(savePathRow_);
  SpeedButton1->setObjectName("SpeedButton1");
  SpeedButton1->setIcon(owner->style()->standardIcon(QStyle::SP_DirOpenIcon));
  SpeedButton1->setAccessibleName("select a directory");
  SpeedButton1->setToolTip("select a directory");
  pathLayout->addWidget(Label13, 0, 0, 1, 2);
  pathLayout->addWidget(edit_mediapath, 1, 0);
  pathLayout->addWidget(SpeedButton1, 1, 1);
  // The handler keeps this object and the prompter by reference, so both must live as long as the
  // button can be clicked.
  QObject::connect(SpeedButton1, &QToolButton::clicked, owner, [this, &prompter] {
    // The folder chooser of both dialogs; cancelling it changes nothing.
    const auto chosen = prompter.ChooseFolder("select a directory", QDir::homePath().toStdString());
    if (chosen) edit_mediapath->setText(Qt8(*chosen));
  });

  countRows_ = new QWidget(owner);
  auto* countLayout = new QGridLayout(countRows_);
  countLayout->setContentsMargins(0, 0, 0, 0);
  QLabel* Label5 = MakeLabel(countRows_, "Label5", Option("maxpage").caption);
  QLabel* Label6 = MakeLabel(countRows_, "Label6", Option("maximage").caption);
  const auto options = JobOptions();
  // Same length and order as the option table, so one row number serves both. Slots stay null
  // unless filled below.
  controls_.resize(options.size(), nullptr);
  // Default-constructed values fill the controls until Show replaces them.
  const JobOptionValues design;
  for (size_t row = 0; row < options.size(); ++row) {
    const JobOption& option = options[row];
    // Without a Network page nothing would place these controls, and a child widget outside any
    // layout still shows, in the corner of the dialog. A new option likewise needs a page that
    // places it.
    if (option.page == OptionPage::Network && !networkPage) continue;
    // Show and Read tell the options apart by the same tests in the same order. A new kind of
    // option with its own widget needs a branch in all three places.
    if (option.ticked != nullptr) {
      controls_[row] = MakeCheck(owner, option.control, option.caption, design.*option.ticked);
    } else if (option.kind == OptionKind::Choice) {
      auto* combo = new QComboBox(owner);
      combo->setObjectName(option.control);
      combo->setAccessibleName(option.caption);
      for (const OptionChoice& choice : option.choices) {
        // The caption is what the user sees; the name goes along as item data and is what gets
        // stored, so captions can change without touching saved settings.
        combo->addItem(choice.caption, QString(choice.name));
      }
      // findData gives -1 for a name that is not among the choices, which leaves the box with
      // nothing selected.
      combo->setCurrentIndex(combo->findData(Qt8(design.*option.text)));
      controls_[row] = combo;
    } else if (option.kind == OptionKind::Headers) {
      auto* list = new QPlainTextEdit(owner);
      list->setObjectName(option.control);
      list->setAccessibleName(option.caption);
      // Tab moves on to the next control instead of typing a tab character, so the keyboard can
      // leave the list.
      list->setTabChangesFocus(true);
      list->setPlainText(Qt8(design.*option.text));
      controls_[row] = list;
    } else if (option.text != nullptr && option.kind != OptionKind::Path) {
      controls_[row] = MakeEdit(owner, option.control, Qt8(design.*option.text), option.caption);
    }
  }
  // The loop makes no control for a Path option, so the edit built above with its folder button
  // takes the slot here. With a null slot, Show and Read would pass over the save path.
  controls_[OptionIndex("savepath")] = edit_mediapath;
  for (const ImageTypeOption& type : ImageTypes()) {
    // Added in the order of ImageTypes(); TypeCheck, Show and Read pair box and type by index
    // alone.
    typeChecks_.push_back(MakeCheck(owner, type.control, type.caption, design.*type.wanted));
  }
  // The two dialogs name the search depth edit differently.
  searchdepth = Edit("searchdepth");
  // Lookups go by slot and not by object name, so Edit("searchdepth") still finds it after the
  // renaming.
  searchdepth->setObjectName(searchDepthName);
  countLayout->addWidget(Label5, 0, 0);
  countLayout->addWidget(edit_maxpage = Edit("maxpage"), 0, 1);
  countLayout->addWidget(Label6, 1, 0);
  countLayout->addWidget(edit_maximage = Edit("maximage"), 1, 1);
  // The edits get their values inside the addWidget calls above, so the buddies can be set only
  // now.
  Label5->setBuddy(edit_maxpage);
  Label6->setBuddy(edit_maximage);
  // From here on, named shortcuts to controls already in controls_. A key whose control is of
  // another type would give null.
  ck_usecache = Check("busecache");
  ck_stayonweb = Check("bstayonweb");
  ck_filesize = Check("bfilesize");
  Edit_minsize = Edit("minsize");
  Edit_maxsize = Edit("maxsize");
  edit_minpixels = Edit("minpixels");
  edit_maxpixels = Edit("maxpixels");
  for (QLineEdit* pixels : {edit_minpixels, edit_maxpixels}) {
    pixels->setPlaceholderText("WxH");
    pixels->setMaximumWidth(90);
  }
  ck_urlinclude = Check("burlinclude");
  edit_urlinclude = Edit("urlinclude");
  ck_urlexclude = Check("burlexclude");
  Edit_urlexclude = Edit("urlexclude");
  ck_pageinclude = Check("bpageinclude");
  ck_pincs = Check("bpageinclude_cs");
  ck_pinmatch = Check("bpageinclude_match");
  edit_pageinclude = Edit("pageinclude");
  ck_pageexclude = Check("bpageexclude");
  ck_pexcs = Check("bpageexclude_cs");
  ck_pexmatch = Check("bpageexclude_match");
  Edit_pageexclude = Edit("pageexclude");
}

// Gives null both when the slot is empty and when it holds another kind of widget. In a dialog
// without the Network page this is so for that page's options, so callers must know that the
// control exists or test the result. The three lookups below work alike.
QLineEdit* JobOptionControls::Edit(std::string_view key) const {
  return qobject_cast<QLineEdit*>(controls_[OptionIndex(key)]);
}

QCheckBox* JobOptionControls::Check(std::string_view key) const {
  return qobject_cast<QCheckBox*>(controls_[OptionIndex(key)]);
}

QComboBox* JobOptionControls::Combo(std::string_view key) const {
  return qobject_cast<QComboBox*>(controls_[OptionIndex(key)]);
}

QPlainTextEdit* JobOptionControls::List(std::string_view key) const {
  return qobject_cast<QPlainTextEdit*>(controls_[OptionIndex(key)]);
}

// A name that matches no image type gives null.
QCheckBox* JobOptionControls::TypeCheck(std::string_view name) const {
  for (size_t i = 0; i < typeChecks_.size(); ++i) {
    if (name == ImageTypes()[i].Name()) return typeChecks_[i];
  }
  return nullptr;
}

// Builds the page row by row in a grid of four columns, each row spanning them all. The optional
// extraTop takes row 0 and pushes the rest down by one. The controls are moved here from the
// dialog, so this is for one call per dialog.
QWidget* JobOptionControls::MakeConfigurePage(QWidget* extraTop) const {
  auto* page = new QWidget(owner_);
  auto* pageLayout = new QVBoxLayout(page);
  QGroupBox* GroupBox3 = MakeGroup(page, "GroupBox3", "");
  pageLayout->addWidget(GroupBox3);
  auto* layout = new QGridLayout(GroupBox3);
  int row = 0;
  if (extraTop != nullptr) layout->addWidget(extraTop, row++, 0, 1, 4);
  auto* depthRow = new QHBoxLayout;
  depthRow->addWidget(searchdepth);
  // Found by object name, and only if it was created before this call. The Add Job dialog has no
  // such arrows, and its row then holds just the edit and the caption.
  if (QWidget* upDown = owner_->findChild<QWidget*>("UpDown1")) depthRow->addWidget(upDown);
  QLabel* Label9 = MakeLabel(GroupBox3, "Label9", Option("searchdepth").caption);
  Label9->setBuddy(searchdepth);
  searchdepth->setMaximumWidth(60);
  depthRow->addWidget(Label9, 1);
  layout->addLayout(depthRow, row++, 0, 1, 4);
  layout->addWidget(ck_usecache, row++, 0, 1, 4);
  layout->addWidget(ck_stayonweb, row++, 0, 1, 4);
  layout->addWidget(Check("robots"), row++, 0, 1, 4);
  auto* sizeRow = new QHBoxLayout;
  sizeRow->addWidget(ck_filesize);
  sizeRow->addWidget(Edit_minsize);
  QLabel* Label11 = MakeLabel(GroupBox3, "Label11", Option("maxsize").caption);
  Label11->setBuddy(Edit_maxsize);
  sizeRow->addWidget(Label11);
  sizeRow->addWidget(Edit_maxsize);
  Edit_minsize->setMaximumWidth(60);
  Edit_maxsize->setMaximumWidth(60);
  sizeRow->addStretch(1);  // the maximum's box stays beside its caption
  layout->addLayout(sizeRow, row++, 0, 1, 4);
  // Decided from an image's first bytes, before the rest is downloaded.
  auto* pixelRow = new QHBoxLayout;
  QLabel* minPixelsLabel = MakeLabel(GroupBox3, "Label_minpixels", Option("minpixels").caption);
  minPixelsLabel->setBuddy(edit_minpixels);
  QLabel* maxPixelsLabel = MakeLabel(GroupBox3, "Label_maxpixels", Option("maxpixels").caption);
  maxPixelsLabel->setBuddy(edit_maxpixels);
  pixelRow->addWidget(minPixelsLabel);
  pixelRow->addWidget(edit_minpixels);
  pixelRow->addWidget(maxPixelsLabel);
  pixelRow->addWidget(edit_maxpixels);
  pixelRow->addStretch(1);
  layout->addLayout(pixelRow, row++, 0, 1, 4);
  // Which pages run their scripts in the headless browser, and for how long at most.
  auto* renderRow = new QHBoxLayout;
  QComboBox* render = Combo("render");
  QLabel* renderLabel = MakeLabel(GroupBox3, "Label_render", Option("render").caption);
  renderLabel->setBuddy(render);
  QLineEdit* renderTimeout = Edit("rendertimeout");
  QLabel* timeoutLabel =
      MakeLabel(GroupBox3, "Label_rendertimeout", Option("rendertimeout").caption);
  timeoutLabel->setBuddy(renderTimeout);
  renderTimeout->setMaximumWidth(60);
  renderRow->addWidget(renderLabel);
  renderRow->addWidget(render);
  renderRow->addWidget(timeoutLabel);
  renderRow->addWidget(renderTimeout);
  renderRow->addStretch(1);
  layout->addLayout(renderRow, row++, 0, 1, 4);
  QGroupBox* GroupBox1 = MakeGroup(GroupBox3, "GroupBox1", Option("downtype").caption);
  auto* types = new QHBoxLayout(GroupBox1);
  for (QCheckBox* type : typeChecks_) types->addWidget(type);
  layout->addWidget(GroupBox1, row++, 0, 1, 4);
  // By now row is the first unused one: 8 without extraTop, 9 with it. Giving this empty row the
  // stretch collects spare height at the bottom, so the rows above keep together.
  layout->setRowStretch(row, 1);
  return page;
}

// Two groups of the same build, include above exclude. Each has its own hint label, since a widget
// can sit in one place only, though the text is the same.
QWidget* JobOptionControls::MakeUrlFilterPage() const {
  auto* page = new QWidget(owner_);
  auto* layout = new QVBoxLayout(page);
  QGroupBox* GroupBox9 = MakeGroup(page, "GroupBox9", "Url include filer");
  auto* include = new QVBoxLayout(GroupBox9);
  include->addWidget(ck_urlinclude);
  include->addWidget(MakeHint(GroupBox9, "Label1"));
  include->addWidget(edit_urlinclude);
  QGroupBox* GroupBox5 = MakeGroup(page, "GroupBox5", " Url exclude filer");
  auto* exclude = new QVBoxLayout(GroupBox5);
  exclude->addWidget(ck_urlexclude);
  exclude->addWidget(MakeHint(GroupBox5, "Label2"));
  exclude->addWidget(Edit_urlexclude);
  layout->addWidget(GroupBox9);
  layout->addWidget(GroupBox5);
  layout->addStretch(1);
  return page;
}

// Adds a row for each option that belongs to one of the given pages and has a control. Rows follow
// the order of the option table, not the order in which the pages are listed, so moving an option
// on the page means moving it in the table.
void JobOptionControls::AddRows(QWidget* page, QVBoxLayout* layout,
                                std::initializer_list<OptionPage> pages) const {
  const auto options = JobOptions();
  for (size_t row = 0; row < options.size(); ++row) {
    const JobOption& option = options[row];
    if (controls_[row] == nullptr ||
        std::find(pages.begin(), pages.end(), option.page) == pages.end()) {
      continue;
    }
    if (option.ticked != nullptr) {  // a box says what it is itself
      layout->addWidget(controls_[row]);
      continue;
    }
    // The temporary name lasts until the end of this statement, which is enough because
    // setObjectName turns it into a QString of its own.
    QLabel* label = MakeLabel(page, (std::string("Label_") + option.key).c_str(), option.caption);
    label->setWordWrap(true);
    label->setBuddy(controls_[row]);
    layout->addWidget(label);
    if (option.kind == OptionKind::File) {
      layout->addLayout(FileRow(page, option, qobject_cast<QLineEdit*>(controls_[row])));
      continue;
    }
    // A list takes the room the page has.
    layout->addWidget(controls_[row], option.kind == OptionKind::Headers ? 1 : 0);
  }
  if (std::find(pages.begin(), pages.end(), OptionPage::Proxy) != pages.end()) {
    // The address and the hosts that go direct matter for "This proxy:" alone.
    QComboBox* mode = Combo("proxy");
    // With "url" as the chosen item's data both edits are enabled; with other data, or nothing
    // selected, both are greyed out. Read does not look at the enabled state, so text in a greyed
    // edit is still kept and stored.
    const auto follow = [this, mode] {
      const bool own = mode->currentData().toString() == "url";
      Edit("proxyurl")->setEnabled(own);
      Edit("noproxy")->setEnabled(own);
    };
    QObject::connect(mode, &QComboBox::currentIndexChanged, page, follow);
    // Connecting emits no signal, so the first state is set by hand. Later changes, those made by
    // Show included, arrive through the signal.
    follow();
  }
}

// The returned layout has no parent yet. The caller must add it to the page's layout, which takes
// it over and moves the edit onto the page.
QHBoxLayout* JobOptionControls::FileRow(QWidget* page, const JobOption& option,
                                        QLineEdit* edit) const {
  auto* row = new QHBoxLayout;
  row->addWidget(edit, 1);
  auto* choose = new QToolButton(page);
  choose->setObjectName(QString("choose_") + option.key);
  choose->setIcon(owner_->style()->standardIcon(QStyle::SP_FileIcon));
  choose->setToolTip("select a file");
  choose->setAccessibleName(QString("select a file: ") + option.caption);
  row->addWidget(choose);
  QObject::connect(choose, &QToolButton::clicked, page, [this, edit] {
    // The chooser opens where the file named now is; cancelling it changes nothing.
    const std::string now = Std8(edit->text().trimmed());
    // An edit that is empty or holds only spaces starts the chooser in the home folder.
    const auto chosen =
        prompter_.ChooseFile("select a file", now.empty() ? QDir::homePath().toStdString() : now);
    if (chosen) edit->setText(Qt8(*chosen));
  });
  return row;
}

// Needs controls made with networkPage set; otherwise just the proxy rows would appear. The proxy
// rows are included here, so a dialog with this page must not also call MakeProxyPage, which would
// take the same controls away.
QWidget* JobOptionControls::MakeNetworkPage() const {
  auto* page = new QWidget(owner_);
  auto* layout = new QVBoxLayout(page);
  AddRows(page, layout, {OptionPage::Network, OptionPage::Proxy});
  layout->addStretch(1);
  return page;
}

// For a dialog that has no Network page but still lets a job choose its proxy.
QWidget* JobOptionControls::MakeProxyPage() const {
  auto* page = new QWidget(owner_);
  auto* layout = new QVBoxLayout(page);
  AddRows(page, layout, {OptionPage::Proxy});
  layout->addStretch(1);
  return page;
}

QWidget* JobOptionControls::MakeRequestsPage() const {
  auto* page = new QWidget(owner_);
  // No stretch at the end, unlike on the other pages: AddRows gives a Headers list the spare
  // height, and a stretch would take part of it.
  AddRows(page, new QVBoxLayout(page), {OptionPage::Requests});
  return page;
}

// Each group is a grid of three columns: the explanation across all of them, then the three boxes
// side by side, then the keyword edit across the full width.
QWidget* JobOptionControls::MakePageFilterPage() const {
  auto* page = new QWidget(owner_);
  auto* layout = new QVBoxLayout(page);
  QGroupBox* GroupBox7 = MakeGroup(page, "GroupBox7", "Page include filer");
  auto* include = new QGridLayout(GroupBox7);
  include->addWidget(
      MakeMemo(GroupBox7, "Memo1",
               {"If you wish the image files is from the webpage which include some ",
                "keywords,you can add some keywords to the follow.",
                "You can use semicolon (;) to separate multi key words .For "
                "example:software;program"}),
      0, 0, 1, 3);
  include->addWidget(ck_pageinclude, 1, 0);
  include->addWidget(ck_pincs, 1, 1);
  include->addWidget(ck_pinmatch, 1, 2);
  include->addWidget(edit_pageinclude, 2, 0, 1, 3);
  QGroupBox* GroupBox6 = MakeGroup(page, "GroupBox6", "Page exclude filer");
  auto* exclude = new QGridLayout(GroupBox6);
  exclude->addWidget(
      MakeMemo(GroupBox6, "Memo3",
               {"If you wish the image files is from the webpage which not include ANY  ",
                "keyword of the follow keywords list,you can add keywords to the follow.",
                "You can use semicolon (;) to separate multi key words .For "
                "example:software;program"}),
      0, 0, 1, 3);
  exclude->addWidget(ck_pageexclude, 1, 0);
  exclude->addWidget(ck_pexcs, 1, 1);
  exclude->addWidget(ck_pexmatch, 1, 2);
  exclude->addWidget(Edit_pageexclude, 2, 0, 1, 3);
  layout->addWidget(GroupBox7);
  layout->addWidget(GroupBox6);
  layout->addStretch(1);
  return page;
}

void JobOptionControls::Show(const JobOptionValues& values) {
  // The whole set is kept, including options that have no control in this dialog, because Read
  // builds on it.
  shown_ = values;
  const auto options = JobOptions();
  for (size_t row = 0; row < options.size(); ++row) {
    const JobOption& option = options[row];
    if (controls_[row] == nullptr) continue;
    if (option.ticked != nullptr) {
      Check(option.key)->setChecked(values.*option.ticked);
    } else if (option.kind == OptionKind::Choice) {
      QComboBox* combo = Combo(option.key);
      // A stored name that is not among the choices gives index -1 and an empty box; Read then
      // leaves the stored name alone.
      combo->setCurrentIndex(combo->findData(Qt8(values.*option.text)));
    } else if (option.kind == OptionKind::Headers) {
      List(option.key)->setPlainText(Qt8(values.*option.text));
    } else if (option.text != nullptr) {
      Edit(option.key)->setText(Qt8(values.*option.text));
    }
  }
  for (size_t i = 0; i < typeChecks_.size(); ++i) {
    // Relies on typeChecks_ having the order of ImageTypes(), as filled in the constructor.
    typeChecks_[i]->setChecked(values.*ImageTypes()[i].wanted);
  }
}

// Returns the texts just as typed, neither trimmed nor checked; judging them is left to the dialog
// that asked.
JobOptionValues JobOptionControls::Read() const {
  // Starting from the shown values lets options without a control pass through unchanged. In the
  // Add Job dialog, for example, the Network page's options keep what Show was given.
  JobOptionValues values = shown_;
  const auto options = JobOptions();
  for (size_t row = 0; row < options.size(); ++row) {
    const JobOption& option = options[row];
    if (controls_[row] == nullptr) continue;
    if (option.ticked != nullptr) {
      values.*option.ticked = Check(option.key)->isChecked();
    } else if (option.kind == OptionKind::Choice) {
      // A value none of the choices stands for (an old or hand-edited file) stays as it was.
      const QComboBox* combo = Combo(option.key);
      // Index -1 means that nothing is selected, and writing then would replace the stored name
      // with empty text.
      if (combo->currentIndex() >= 0) values.*option.text = Std8(combo->currentData().toString());
    } else if (option.kind == OptionKind::Headers) {
      values.*option.text = Std8(List(option.key)->toPlainText());
    } else if (option.text != nullptr) {
      values.*option.text = Std8(Edit(option.key)->text());
    }
  }
  for (size_t i = 0; i < typeChecks_.size(); ++i) {
    values.*ImageTypes()[i].wanted = typeChecks_[i]->isChecked();
  }
  return values;
}

}  // namespace trawlix
