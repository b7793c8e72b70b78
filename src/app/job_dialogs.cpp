/*
 * Builds the two modal dialogs that edit job options, one defining a single job and one the stored
 * defaults, on a shared base that owns the option controls, the page control and the Ok and Cancel
 * buttons. Each constructor fills its tabs and then calls LayOut, which needs them in place. The
 * first show event runs FormShow, which loads the stored values into the controls. Ok reads the
 * controls back and has the values checked. Only when that succeeds does the dialog accept, so a
 * refused entry leaves it open with everything the user typed.
 */
#include "app/job_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/errors.h"
#include "platform/int_conv.h"

namespace trawlix {
namespace {

// Auto-default is turned off because QDialog would otherwise let Return press a button nobody
// chose. Return then reaches only a button made the default explicitly, as Tfrmaddurl::FormShow
// does with Ok.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setAccessibleName(caption);
  button->setAutoDefault(false);
  return button;
}

// Adding the buttons to the row's layout makes the row their parent, so they are deleted with it.
// The stretch in front keeps them at the right edge.
QWidget* ButtonRow(QPushButton* ok, QPushButton* cancel) {
  auto* row = new QWidget(ok->parentWidget());
  auto* layout = new QHBoxLayout(row);
  layout->addStretch(1);
  layout->addWidget(ok);
  layout->addWidget(cancel);
  return row;
}

QTabWidget* MakePageControl(QWidget* parent) {
  auto* pages = new QTabWidget(parent);
  pages->setObjectName("PageControl1");
  return pages;
}

}  // namespace

// Keeps a plain pointer to the edit and does not own it, so the edit must live as long as the
// arrows can be clicked. The start position is not written to the edit; it counts only if the edit
// holds no number at the first step.
TUpDown::TUpDown(QLineEdit* edit, int minimum, int maximum, int position, QWidget* parent)
    : QWidget(parent), edit_(edit), minimum_(minimum), maximum_(maximum), position_(position) {
  setObjectName("UpDown1");
  setAccessibleName("Search Depth");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* up = new QToolButton(this);
  up->setObjectName("UpDown1Up");
  up->setArrowType(Qt::UpArrow);
  up->setAccessibleName("Search Depth up");
  auto* down = new QToolButton(this);
  down->setObjectName("UpDown1Down");
  down->setArrowType(Qt::DownArrow);
  down->setAccessibleName("Search Depth down");
  for (QToolButton* button : {up, down}) button->setFixedSize(16, 11);
  layout->addWidget(up);
  layout->addWidget(down);
  connect(up, &QToolButton::clicked, this, [this] { Step(1); });
  connect(down, &QToolButton::clicked, this, [this] { Step(-1); });
}

// Clamps twice: first the typed number, then the result of the step. With a range of 0 to 100,
// "250" and the down arrow give 100, then 99. Text that is no integer, an empty edit included,
// leaves the last position as the starting point.
void TUpDown::Step(int by) {
  // A number typed into the edit is where the arrows go on from.
  bool isNumber = false;
  const int typed = edit_->text().toInt(&isNumber);
  if (isNumber) position_ = std::clamp(typed, minimum_, maximum_);
  position_ = std::clamp(position_ + by, minimum_, maximum_);
  edit_->setText(QString::number(position_));
}

TJobOptionsDialog::TJobOptionsDialog(TPublicVar& shared, Prompter& prompter, SettingsStore& store,
                                     QWidget* parent, const char* searchDepthName, bool networkPage)
    : QDialog(parent), shared_(shared), prompter_(prompter), store_(store) {
  setModal(true);
  options = std::make_unique<JobOptionControls>(this, searchDepthName, prompter, networkPage);
  PageControl1 = MakePageControl(this);
  Ok = MakeButton(this, "Ok", "Ok");
  Cancel = MakeButton(this, "Cancel", "Cancel");
}

void TJobOptionsDialog::LayOut() {
  PageControl1->setCurrentIndex(0);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1, 1);
  layout->addWidget(ButtonRow(Ok, Cancel));
  // The dialog takes the size its texts need, never less than its design size, and the
  // user may make it larger.
  setSizeGripEnabled(true);
  // Measures the finished contents, then raises width and height separately to the design size:
  // contents needing 600 by 400 give 600 by 434.
  adjustSize();
  resize(size().expandedTo(QSize(kDesignWidth, kDesignHeight)));
}

void TJobOptionsDialog::LoadDefaults(DefaultsFor dialog) {
  const SettingsLoad load = store_.Load(dialog);
  // The controls are filled before either message appears, so a load error or a list of corrected
  // values is told over a dialog that already shows what is in use.
  options->Show(ValuesFromDefaults(store_.Defaults(), load));
  if (!load.error.empty()) prompter_.StandardError(load.error);
  if (!load.corrected.empty()) {
    std::string text;
    for (const std::string& line : load.corrected) text += (text.empty() ? "" : "\n") + line;
    prompter_.Message(Prompter::Kind::Warning, text);
  }
}

void TJobOptionsDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only the first show loads the defaults; a dialog hidden and shown again keeps what the user
  // typed. The flag is set before FormShow, so a further show event arriving while its messages
  // are open does not load again.
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

Tfrmaddurl::Tfrmaddurl(TPublicVar& shared, Prompter& prompter, SettingsStore& store,
                       QWidget* parent, SearchEndpoints endpoints)
    : TJobOptionsDialog(shared, prompter, store, parent, "Edit_searchdepth", false),
      endpoints_(std::move(endpoints)) {
  setObjectName("frmaddurl");
  setWindowTitle("Add Job");

  auto* normal = new QWidget(this);
  auto* normalLayout = new QVBoxLayout(normal);
  auto* RadioGroup1 = new QGroupBox("job", normal);
  RadioGroup1->setObjectName("RadioGroup1");
  RadioGroup1->setAccessibleName("job");
  auto* jobLayout = new QGridLayout(RadioGroup1);
  Ro_starturl = new QRadioButton("Input a start url     ", RadioGroup1);
  Ro_starturl->setObjectName("Ro_starturl");
  Ro_starturl->setAccessibleName("Input a start url");
  Ro_starturl->setChecked(true);
  edit_url = MakeEdit(RadioGroup1, "edit_url", "http://", "Input a start url");
  RadioButton2 = new QRadioButton("Select a Search Engine", RadioGroup1);
  RadioButton2->setObjectName("RadioButton2");
  RadioButton2->setAccessibleName("Select a Search Engine");
  cb_Searchengineer = new QComboBox(RadioGroup1);
  cb_Searchengineer->setObjectName("cb_Searchengineer");
  cb_Searchengineer->setAccessibleName("Select a Search Engine");
  cb_Searchengineer->setEditable(true);
  cb_Searchengineer->addItems({"Yahoo image search", "Google image search"});
  // The engines described as data follow the two.
  if (endpoints_.described != nullptr) {
    // These entries start at index 2, behind the two fixed ones. A null description adds none.
    for (const EngineDescription& engine : endpoints_.described->engines) {
      cb_Searchengineer->addItem(QString::fromStdString(engine.name));
    }
  }
  // A combo box selects its first item when items are added to an empty one. Clearing index and
  // text makes the user name an engine.
  cb_Searchengineer->setCurrentIndex(-1);
  cb_Searchengineer->setEditText("");
  auto* Edit1 =
      MakeEdit(RadioGroup1, "Edit1", "Input a search key word", "Input a search key word");
  // This edit serves as a caption: read-only, frameless and skipped by the Tab key.
  Edit1->setReadOnly(true);
  Edit1->setFrame(false);
  Edit1->setFocusPolicy(Qt::NoFocus);
  Edit1->setStyleSheet("background: transparent;");
  edit_key = MakeEdit(RadioGroup1, "edit_key", "", "Input a search key word");
  jobLayout->addWidget(Ro_starturl, 0, 0);
  jobLayout->addWidget(edit_url, 0, 1);
  jobLayout->addWidget(RadioButton2, 1, 0);
  jobLayout->addWidget(cb_Searchengineer, 1, 1);
  jobLayout->addWidget(Edit1, 2, 0);
  jobLayout->addWidget(edit_key, 2, 1);
  normalLayout->addWidget(RadioGroup1);
  normalLayout->addWidget(options->SavePathRow());
  normalLayout->addWidget(options->CountRows());
  ck_fresh = MakeCheck(normal, "ck_fresh",
                       "Start afresh (download again what this folder already holds)", false);
  normalLayout->addWidget(ck_fresh);
  normalLayout->addStretch(1);

  PageControl1->addTab(normal, "Normal");
  PageControl1->addTab(options->MakeConfigurePage(), "Configure");
  PageControl1->addTab(options->MakeUrlFilterPage(), "Url filer");
  PageControl1->addTab(options->MakePageFilterPage(), "Page filer");
  PageControl1->addTab(options->MakeRequestsPage(), "Requests");
  PageControl1->addTab(options->MakeProxyPage(), "Proxy");
  LayOut();
  connect(Ok, &QPushButton::clicked, this, &Tfrmaddurl::OkClick);
  connect(Cancel, &QPushButton::clicked, this, &Tfrmaddurl::CancelClick);
}

void Tfrmaddurl::FormShow() {
  // Clears the flag a previous job may have left in the shared record.
  shared_.jobaccepted = false;
  LoadDefaults(DefaultsFor::AddJob);
  // A user types the URL first, and Return is Ok.
  edit_url->setFocus(Qt::OtherFocusReason);
  Ok->setDefault(true);
}

void Tfrmaddurl::OkClick() {
  TAddJobForm form;
  form.startUrlJob = Ro_starturl->isChecked();
  form.url = edit_url->text().toStdString();
  // The combo box is editable, so the engine is passed on as text and may be a name that is not in
  // its list.
  form.engine = cb_Searchengineer->currentText().toStdString();
  form.keyword = edit_key->text().toStdString();
  form.fresh = ck_fresh->isChecked();
  // Assigns only the JobOptionValues part of the form; the address, engine, keyword and fresh flag
  // set above stay as they are.
  static_cast<JobOptionValues&>(form) = options->Read();
  if (JobFromForm(form, shared_, prompter_, endpoints_)) accept();
}

void Tfrmaddurl::CancelClick() { reject(); }

// CancelClick ends here too, so the flag is cleared in one place for every way of dismissing the
// dialog.
void Tfrmaddurl::reject() {
  // Cancel, Escape and the close box alike: no job.
  shared_.jobaccepted = false;
  QDialog::reject();
}

Tfrmset::Tfrmset(TPublicVar& shared, Prompter& prompter, SettingsStore& store, QWidget* parent)
    : TJobOptionsDialog(shared, prompter, store, parent, "edit_searchdepth", true) {
  setObjectName("frmset");
  setWindowTitle("Globe Setting");
  UpDown1 = new TUpDown(options->searchdepth, 0, 100, 3, this);

  auto* top = new QWidget(this);
  auto* topLayout = new QVBoxLayout(top);
  topLayout->setContentsMargins(0, 0, 0, 0);
  topLayout->addWidget(options->SavePathRow());
  topLayout->addWidget(options->CountRows());
  // This dialog has no "Normal" tab, so the save path and the counts go in at the top of the
  // "Configure" page.
  PageControl1->addTab(options->MakeConfigurePage(top), "Configure");
  PageControl1->addTab(options->MakeUrlFilterPage(), "Url filer");
  PageControl1->addTab(options->MakePageFilterPage(), "Page filer");
  PageControl1->addTab(options->MakeRequestsPage(), "Requests");
  PageControl1->addTab(options->MakeNetworkPage(), "Network");
  LayOut();
  connect(Ok, &QPushButton::clicked, this, &Tfrmset::OkClick);
  connect(Cancel, &QPushButton::clicked, this, &Tfrmset::reject);
}

void Tfrmset::FormShow() { LoadDefaults(DefaultsFor::GlobalSettings); }

// Stops at the first count that is not positive, so the user gets one message at a time: with "0"
// in both edits only the pages are reported. Its caller must be ready for a TrawlixError.
bool Tfrmset::TestCounts() {
  // Counts the Add Job dialog takes as they come; the rest is its own check.
  const struct {
    QLineEdit* edit;
    const char* message;
  } counts[] = {{options->edit_maxpage, "The Maximun pages should be >0"},
                {options->edit_maximage, "The Maximun images should be >0"}};
  for (const auto& count : counts) {
    if (StrToInt(count.edit->text().toStdString()) <= 0) {
      prompter_.Message(Prompter::Kind::Plain, count.message);
      return false;
    }
  }
  return true;
}

void Tfrmset::OkClick() {
  // Read once, so the values that pass the check are the very ones written to the store.
  const JobOptionValues values = options->Read();
  try {
    // What every job would refuse is refused here, by the Add Job dialog's own check and in
    // its words, before it is stored.
    Tjobinfo checked;
    // The counts come first, and a failure there skips the second check and its messages. The
    // filled job is thrown away; only the verdict matters.
    if (!TestCounts() || !FillJobOptions(values, checked, prompter_)) return;
  } catch (const TrawlixError& error) {
    prompter_.StandardError(error.what());
    return;
  }
  const SettingsWrite write = store_.Write(values);
  // A failed write keeps the dialog open, so the user can try again without retyping.
  if (!write.error.empty()) {
    prompter_.StandardError(write.error);
    return;
  }
  accept();
}

}  // namespace trawlix
