#include "app/job_option_controls.h"

#include <QCheckBox>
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

#include "platform/prompter.h"

namespace trawlix {
namespace {

QString Qt8(const std::string& text) { return QString::fromStdString(text); }
std::string Std(const QLineEdit* edit) { return edit->text().toStdString(); }

const char* const kKeywordHint =
    "You can use semicolon (;) to separate multi key words .For example:yahoo;help";

// A borderless, read-only text block in the dialog's colour.
QPlainTextEdit* MakeMemo(QWidget* parent, const char* name, const QStringList& lines) {
  auto* memo = new QPlainTextEdit(lines.join('\n'), parent);
  memo->setObjectName(name);
  memo->setReadOnly(true);
  memo->setFrameShape(QFrame::NoFrame);
  memo->setFocusPolicy(Qt::NoFocus);
  memo->viewport()->setAutoFillBackground(false);
  memo->setFixedHeight(memo->fontMetrics().lineSpacing() * 3 + 10);
  memo->setAccessibleName(lines.join(' '));
  return memo;
}

QGroupBox* MakeGroup(QWidget* parent, const char* name, const QString& caption) {
  auto* group = new QGroupBox(caption, parent);
  group->setObjectName(name);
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

JobOptionControls::JobOptionControls(QWidget* owner, const char* searchDepthName,
                                     Prompter& prompter)
    : owner_(owner) {
  savePathRow_ = new QWidget(owner);
  auto* pathLayout = new QGridLayout(savePathRow_);
  pathLayout->setContentsMargins(0, 0, 0, 0);
  QLabel* Label13 = MakeLabel(savePathRow_, "Label13", "Image save path");
  edit_mediapath =
      MakeEdit(savePathRow_, "edit_mediapath", Qt8(DefaultSavePath()), "Image save path");
  Label13->setBuddy(edit_mediapath);
  SpeedButton1 = new QToolButton(savePathRow_);
  SpeedButton1->setObjectName("SpeedButton1");
  SpeedButton1->setIcon(owner->style()->standardIcon(QStyle::SP_DirOpenIcon));
  SpeedButton1->setAccessibleName("select a directory");
  SpeedButton1->setToolTip("select a directory");
  pathLayout->addWidget(Label13, 0, 0, 1, 2);
  pathLayout->addWidget(edit_mediapath, 1, 0);
  pathLayout->addWidget(SpeedButton1, 1, 1);
  QObject::connect(SpeedButton1, &QToolButton::clicked, owner, [this, &prompter] {
    // The folder chooser of both dialogs; cancelling it changes nothing.
    const auto chosen = prompter.ChooseFolder("select a directory", QDir::homePath().toStdString());
    if (chosen) edit_mediapath->setText(Qt8(*chosen));
  });

  countRows_ = new QWidget(owner);
  auto* countLayout = new QGridLayout(countRows_);
  countLayout->setContentsMargins(0, 0, 0, 0);
  QLabel* Label5 = MakeLabel(countRows_, "Label5", "Maximun pages will be searched");
  edit_maxpage = MakeEdit(countRows_, "edit_maxpage", "1000", "Maximun pages will be searched");
  Label5->setBuddy(edit_maxpage);
  QLabel* Label6 = MakeLabel(countRows_, "Label6", "Maximun images will be downloaded");
  edit_maximage =
      MakeEdit(countRows_, "edit_maximage", "5000", "Maximun images will be downloaded");
  Label6->setBuddy(edit_maximage);
  countLayout->addWidget(Label5, 0, 0);
  countLayout->addWidget(edit_maxpage, 0, 1);
  countLayout->addWidget(Label6, 1, 0);
  countLayout->addWidget(edit_maximage, 1, 1);

  const QString depthCaption = "Search Depth (the MAX level  from start url to the webpage )";
  searchdepth = MakeEdit(owner, searchDepthName, "3", depthCaption);
  ck_usecache = MakeCheck(owner, "ck_usecache", "Use Cache", true);
  ck_stayonweb = MakeCheck(owner, "ck_stayonweb",
                           "Stay on Website ( if checked ,don't search the external link )", false);
  ck_filesize =
      MakeCheck(owner, "ck_filesize", "The image size should be from (Minimum kb)", false);
  Edit_minsize = MakeEdit(owner, "Edit_minsize", "0", "Minimum kb");
  Edit_maxsize = MakeEdit(owner, "Edit_maxsize", "0", "to Maximum size(kb)");
  ck_gif = MakeCheck(owner, "ck_gif", "*.gif", true);
  ck_jpg = MakeCheck(owner, "ck_jpg", "*.jpg ", true);
  ck_jpeg = MakeCheck(owner, "ck_jpeg", "*.jpeg ", true);
  ck_png = MakeCheck(owner, "ck_png", "*.png", true);
  ck_xbm = MakeCheck(owner, "ck_xbm", "*.xbm", true);
  ck_bmp = MakeCheck(owner, "ck_bmp", "*.bmp", true);

  ck_urlinclude = MakeCheck(owner, "ck_urlinclude",
                            "Only follow those Urls which include at least ONE key word of the "
                            "follow keywords list .",
                            false);
  edit_urlinclude = MakeEdit(owner, "edit_urlinclude", "", "Url include filer");
  ck_urlexclude =
      MakeCheck(owner, "ck_urlexclude",
                "Do not follow those Urls which include  ANY key word of the follow key "
                "words list .",
                true);
  Edit_urlexclude = MakeEdit(owner, "Edit_urlexclude", "ads;doubleclick", "Url exclude filer");
  ck_pageinclude = MakeCheck(owner, "ck_pageinclude",
                             "Must present ALL the follow keywords list on the page .", false);
  ck_pincs = MakeCheck(owner, "ck_pincs", "Case sensitive", false);
  ck_pinmatch = MakeCheck(owner, "ck_pinmatch", "Match whole word", false);
  edit_pageinclude = MakeEdit(owner, "edit_pageinclude", "", "Page include filer");
  ck_pageexclude =
      MakeCheck(owner, "ck_pageexclude",
                "Must not present ANY keyword of the follow keywords list on the page .", false);
  ck_pexcs = MakeCheck(owner, "ck_pexcs", "Case sensitive", false);
  ck_pexmatch = MakeCheck(owner, "ck_pexmatch", "Match whole word", false);
  Edit_pageexclude = MakeEdit(owner, "Edit_pageexclude", "", "Page exclude filer");
}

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
  if (QWidget* upDown = owner_->findChild<QWidget*>("UpDown1")) depthRow->addWidget(upDown);
  QLabel* Label9 = MakeLabel(GroupBox3, "Label9",
                             "Search Depth (the MAX level  from start url to the webpage )");
  Label9->setBuddy(searchdepth);
  searchdepth->setMaximumWidth(60);
  depthRow->addWidget(Label9, 1);
  layout->addLayout(depthRow, row++, 0, 1, 4);
  layout->addWidget(ck_usecache, row++, 0, 1, 4);
  layout->addWidget(ck_stayonweb, row++, 0, 1, 4);
  auto* sizeRow = new QHBoxLayout;
  sizeRow->addWidget(ck_filesize);
  sizeRow->addWidget(Edit_minsize);
  QLabel* Label11 = MakeLabel(GroupBox3, "Label11", "to Maximum size(kb)");
  Label11->setBuddy(Edit_maxsize);
  sizeRow->addWidget(Label11);
  sizeRow->addWidget(Edit_maxsize);
  Edit_minsize->setMaximumWidth(60);
  Edit_maxsize->setMaximumWidth(60);
  layout->addLayout(sizeRow, row++, 0, 1, 4);
  QGroupBox* GroupBox1 = MakeGroup(GroupBox3, "GroupBox1", "download image file type");
  auto* types = new QHBoxLayout(GroupBox1);
  for (QCheckBox* type : {ck_gif, ck_jpg, ck_jpeg, ck_png, ck_xbm, ck_bmp}) types->addWidget(type);
  layout->addWidget(GroupBox1, row++, 0, 1, 4);
  layout->setRowStretch(row, 1);
  return page;
}

QWidget* JobOptionControls::MakeUrlFilterPage() const {
  auto* page = new QWidget(owner_);
  auto* layout = new QVBoxLayout(page);
  QGroupBox* GroupBox9 = MakeGroup(page, "GroupBox9", "Url include filer");
  auto* include = new QVBoxLayout(GroupBox9);
  include->addWidget(ck_urlinclude);
  include->addWidget(MakeLabel(GroupBox9, "Label1", kKeywordHint));
  include->addWidget(edit_urlinclude);
  QGroupBox* GroupBox5 = MakeGroup(page, "GroupBox5", " Url exclude filer");
  auto* exclude = new QVBoxLayout(GroupBox5);
  exclude->addWidget(ck_urlexclude);
  exclude->addWidget(MakeLabel(GroupBox5, "Label2", kKeywordHint));
  exclude->addWidget(Edit_urlexclude);
  layout->addWidget(GroupBox9);
  layout->addWidget(GroupBox5);
  layout->addStretch(1);
  return page;
}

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

void JobOptionControls::ShowLoaded(const TStoredDefaults& d, const SettingsLoad& load) {
  using R = SettingRow;
  const auto number = [](int32_t value) { return QString::number(value); };
  const auto show = [&](R row, auto&& apply) {
    if (load.Done(row)) apply();
  };
  show(R::savepath, [&] { edit_mediapath->setText(Qt8(d.def_savepath)); });
  show(R::maxpage, [&] { edit_maxpage->setText(number(d.def_maxpage)); });
  show(R::maximage, [&] { edit_maximage->setText(number(d.def_maximage)); });
  show(R::searchdepth, [&] { searchdepth->setText(number(d.def_searchdepth)); });
  show(R::busecache, [&] { ck_usecache->setChecked(d.def_busecache != 0); });
  show(R::bstayonweb, [&] { ck_stayonweb->setChecked(d.def_bstayonweb != 0); });
  show(R::bfilesize, [&] { ck_filesize->setChecked(d.def_bfilesize != 0); });
  show(R::minsize, [&] { Edit_minsize->setText(number(d.def_minsize)); });
  show(R::maxsize, [&] { Edit_maxsize->setText(number(d.def_maxsize)); });
  show(R::downtype, [&] {
    ck_gif->setChecked(DownTypeOn(d.def_downtype, DownType::gif));
    ck_jpg->setChecked(DownTypeOn(d.def_downtype, DownType::jpg));
    ck_jpeg->setChecked(DownTypeOn(d.def_downtype, DownType::jpeg));
    ck_png->setChecked(DownTypeOn(d.def_downtype, DownType::png));
    ck_xbm->setChecked(DownTypeOn(d.def_downtype, DownType::xbm));
    ck_bmp->setChecked(DownTypeOn(d.def_downtype, DownType::bmp));
  });
  show(R::burlinclude, [&] { ck_urlinclude->setChecked(d.def_burlinclude != 0); });
  show(R::urlinclude, [&] { edit_urlinclude->setText(Qt8(d.def_urlinclude)); });
  show(R::burlexclude, [&] { ck_urlexclude->setChecked(d.def_burlexclude != 0); });
  show(R::urlexclude, [&] { Edit_urlexclude->setText(Qt8(d.def_urlexclude)); });
  show(R::bpageinclude, [&] { ck_pageinclude->setChecked(d.def_bpageinclude != 0); });
  show(R::bpageinclude_cs, [&] { ck_pincs->setChecked(d.def_bpageinclude_cs != 0); });
  show(R::bpageinclude_match, [&] { ck_pinmatch->setChecked(d.def_bpageinclude_match != 0); });
  show(R::pageinclude, [&] { edit_pageinclude->setText(Qt8(d.def_pageinclude)); });
  show(R::bpageexclude, [&] { ck_pageexclude->setChecked(d.def_bpageexclude != 0); });
  show(R::bpageexclude_cs, [&] { ck_pexcs->setChecked(d.def_bpageexclude_cs != 0); });
  show(R::bpageexclude_match, [&] { ck_pexmatch->setChecked(d.def_bpageexclude_match != 0); });
  show(R::pageexclude, [&] { Edit_pageexclude->setText(Qt8(d.def_pageexclude)); });
}

void JobOptionControls::ReadInto(TAddJobForm& form) const {
  form.mediapath = Std(edit_mediapath);
  form.maxpage = Std(edit_maxpage);
  form.maximage = Std(edit_maximage);
  form.searchdepth = Std(searchdepth);
  form.usecache = ck_usecache->isChecked();
  form.stayonweb = ck_stayonweb->isChecked();
  form.filesize = ck_filesize->isChecked();
  form.minsize = Std(Edit_minsize);
  form.maxsize = Std(Edit_maxsize);
  form.gif = ck_gif->isChecked();
  form.jpg = ck_jpg->isChecked();
  form.jpeg = ck_jpeg->isChecked();
  form.png = ck_png->isChecked();
  form.xbm = ck_xbm->isChecked();
  form.bmp = ck_bmp->isChecked();
  form.urlinclude = ck_urlinclude->isChecked();
  form.urlincludeText = Std(edit_urlinclude);
  form.urlexclude = ck_urlexclude->isChecked();
  form.urlexcludeText = Std(Edit_urlexclude);
  form.pageinclude = ck_pageinclude->isChecked();
  form.pageincludeText = Std(edit_pageinclude);
  form.pageincludeCase = ck_pincs->isChecked();
  form.pageincludeWord = ck_pinmatch->isChecked();
  form.pageexclude = ck_pageexclude->isChecked();
  form.pageexcludeText = Std(Edit_pageexclude);
  form.pageexcludeCase = ck_pexcs->isChecked();
  form.pageexcludeWord = ck_pexmatch->isChecked();
}

TSettingsForm JobOptionControls::ReadSettings() const {
  TSettingsForm form;
  form.savepath = Std(edit_mediapath);
  form.maxpage = Std(edit_maxpage);
  form.maximage = Std(edit_maximage);
  form.searchdepth = Std(searchdepth);
  form.busecache = ck_usecache->isChecked();
  form.bstayonweb = ck_stayonweb->isChecked();
  form.bfilesize = ck_filesize->isChecked();
  form.minsize = Std(Edit_minsize);
  form.maxsize = Std(Edit_maxsize);
  form.downtype = {ck_gif->isChecked(), ck_jpg->isChecked(), ck_jpeg->isChecked(),
                   ck_png->isChecked(), ck_xbm->isChecked(), ck_bmp->isChecked()};
  form.burlinclude = ck_urlinclude->isChecked();
  form.urlinclude = Std(edit_urlinclude);
  form.burlexclude = ck_urlexclude->isChecked();
  form.urlexclude = Std(Edit_urlexclude);
  form.bpageinclude = ck_pageinclude->isChecked();
  form.bpageinclude_cs = ck_pincs->isChecked();
  form.bpageinclude_match = ck_pinmatch->isChecked();
  form.pageinclude = Std(edit_pageinclude);
  form.bpageexclude = ck_pageexclude->isChecked();
  form.bpageexclude_cs = ck_pexcs->isChecked();
  form.bpageexclude_match = ck_pexmatch->isChecked();
  form.pageexclude = Std(Edit_pageexclude);
  return form;
}

}  // namespace trawlix
