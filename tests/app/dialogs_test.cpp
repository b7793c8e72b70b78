#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <functional>

#include "app/job_dialogs.h"
#include "app_fixture.h"
#include "transport/cookie_jar.h"

namespace trawlix {
namespace {

using testing::AppTest;

class DialogsTest : public AppTest {
 protected:
  std::unique_ptr<Tfrmaddurl> AddJob() {
    auto dialog = std::make_unique<Tfrmaddurl>(shared, prompter, store, nullptr,
                                               SearchEndpoints{"http://y.test", "http://g.test"});
    dialog->show();  // loads the defaults, as showing it modally does
    return dialog;
  }
  std::unique_ptr<Tfrmset> Settings() {
    auto dialog = std::make_unique<Tfrmset>(shared, prompter, store, nullptr);
    dialog->show();
    return dialog;
  }
  SettingsStore store{settings};
};

TEST_F(DialogsTest, AddJobShowsTheDefaultsOfAnEmptyStoreAndCreatesTheKey) {
  const auto dialog = AddJob();
  const JobOptionControls& c = *dialog->options;
  EXPECT_EQ(dialog->windowTitle(), "Add Job");
  EXPECT_EQ(dialog->PageControl1->tabText(dialog->PageControl1->currentIndex()), "Normal");
  EXPECT_EQ(c.edit_mediapath->text().toStdString(), dir.path() + "/myimages/");
  EXPECT_EQ(c.edit_maxpage->text(), "1000");
  EXPECT_EQ(c.edit_maximage->text(), "5000");
  EXPECT_EQ(c.searchdepth->objectName(), "Edit_searchdepth");
  EXPECT_EQ(c.searchdepth->text(), "3");
  EXPECT_TRUE(c.ck_usecache->isChecked());
  EXPECT_FALSE(c.ck_stayonweb->isChecked() || c.ck_filesize->isChecked());
  EXPECT_EQ(c.Edit_minsize->text(), "0");
  EXPECT_EQ(c.Edit_maxsize->text(), "0");
  // The six types of old, webp and avif; not svg, tif and ico.
  for (QCheckBox* type : c.TypeChecks()) {
    const bool rare =
        type == c.TypeCheck("svg") || type == c.TypeCheck("tif") || type == c.TypeCheck("ico");
    EXPECT_EQ(type->isChecked(), !rare) << type->objectName().toStdString();
  }
  EXPECT_EQ(c.TypeChecks().size(), 11u);
  EXPECT_FALSE(c.ck_urlinclude->isChecked() || c.ck_urlexclude->isChecked() ||
               c.ck_pageinclude->isChecked() || c.ck_pageexclude->isChecked());
  EXPECT_EQ(c.Edit_urlexclude->text(), "");
  EXPECT_EQ(dialog->edit_url->text(), "http://");
  EXPECT_TRUE(dialog->Ro_starturl->isChecked());
  EXPECT_EQ(dialog->cb_Searchengineer->currentText(), "");
  EXPECT_TRUE(std::filesystem::exists(ConfigFile()));
  EXPECT_TRUE(prompter.shown.empty());
  EXPECT_EQ(dialog->findChild<QCheckBox*>("ck_jpg")->text(), "*.jpg ");
}

TEST_F(DialogsTest, GlobalSettingsDiffersInTheUrlExcludeFilter) {
  const auto dialog = Settings();
  EXPECT_EQ(dialog->windowTitle(), "Globe Setting");
  EXPECT_TRUE(dialog->options->ck_urlexclude->isChecked());
  EXPECT_EQ(dialog->options->Edit_urlexclude->text(), "ads;doubleclick");
  EXPECT_EQ(dialog->options->searchdepth->objectName(), "edit_searchdepth");
  QStringList tabs;
  for (int i = 0; i < dialog->PageControl1->count(); ++i) tabs << dialog->PageControl1->tabText(i);
  EXPECT_EQ(tabs, (QStringList{"Configure", "Url filer", "Page filer", "Requests", "Network"}));
}

TEST_F(DialogsTest, StoredValuesAreShownCorrected) {
  Store("maxpage=0\nsearchdepth=-4\nbusecache=7\nbstayonweb=7\ndowntype=010000\nminsize=-1\n");
  const auto dialog = AddJob();
  const JobOptionControls& c = *dialog->options;
  EXPECT_EQ(c.edit_maxpage->text(), "1000");
  EXPECT_EQ(c.searchdepth->text(), "3");
  EXPECT_TRUE(c.ck_usecache->isChecked());
  EXPECT_FALSE(c.ck_stayonweb->isChecked());
  EXPECT_EQ(c.Edit_minsize->text(), "0");
  // Stored before webp and avif came: they follow jpg.
  for (QCheckBox* type : c.TypeChecks()) {
    const bool likeJpg =
        type == c.TypeCheck("jpg") || type == c.TypeCheck("webp") || type == c.TypeCheck("avif");
    EXPECT_EQ(type->isChecked(), likeJpg) << type->objectName().toStdString();
  }
}

TEST_F(DialogsTest, AValueThatIsNotANumberStopsTheLoadButTheDialogOpens) {
  Store("savepath=/stored/pics/\nmaxpage=abc\nmaximage=77\nburlexclude=0\n");
  for (const bool global : {false, true}) {
    prompter.shown.clear();
    std::unique_ptr<QDialog> dialog;
    const JobOptionControls* c = nullptr;
    if (global) {
      auto settingsDialog = Settings();
      c = settingsDialog->options.get();
      dialog = std::move(settingsDialog);
    } else {
      auto addJob = AddJob();
      c = addJob->options.get();
      dialog = std::move(addJob);
    }
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(prompter.Texts(),
              std::vector<std::string>{"'abc' is not a valid integer value (maxpage in " +
                                       ConfigFile() + ")"});
    EXPECT_EQ(prompter.shown[0].what, "error");
    EXPECT_EQ(c->edit_mediapath->text(), "/stored/pics/");
    EXPECT_EQ(c->edit_maxpage->text(), "1000");  // design-time texts from here on
    EXPECT_EQ(c->edit_maximage->text(), "5000");
    EXPECT_TRUE(c->ck_urlexclude->isChecked());
    EXPECT_EQ(c->Edit_urlexclude->text(), "ads;doubleclick");
  }
}

TEST_F(DialogsTest, AddJobStartsInTheUrlBoxAndReturnIsOk) {
  const auto dialog = AddJob();
  EXPECT_EQ(dialog->focusWidget(), dialog->edit_url);
  EXPECT_TRUE(dialog->Ok->isDefault());
  dialog->edit_url->setText("http://www.pics.test/");
  dialog->options->edit_mediapath->setText(QString::fromStdString(dir.File("out")));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(dialog->edit_url, &enter);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_TRUE(shared.jobaccepted);
}

TEST_F(DialogsTest, AddJobOkFillsTheJobAndClosesOnlyOnSuccess) {
  auto dialog = AddJob();
  dialog->RadioButton2->setChecked(true);
  dialog->OkClick();
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{"The search key word should not be null"});
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(shared.jobaccepted);

  dialog->Ro_starturl->setChecked(true);
  dialog->edit_url->setText("http://www.pics.test/start.html");
  dialog->options->edit_mediapath->setText(QString::fromStdString(dir.File("out")));
  // The pixel limits sit beside the size filter; start afresh is a box of the job alone.
  dialog->options->edit_minpixels->setText("800x600");
  dialog->ck_fresh->setChecked(true);
  dialog->OkClick();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(shared.jobinfo.minpixels, (PixelSize{800, 600}));
  EXPECT_TRUE(shared.jobinfo.bfresh);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_TRUE(shared.jobaccepted);
  EXPECT_EQ(shared.jobinfo.jobpath, dir.File("out") + "/www.pics.test");
  EXPECT_EQ(shared.jobinfo.sitename, "pics");

  // A keyword job through the engine box.
  dialog = AddJob();
  dialog->RadioButton2->setChecked(true);
  dialog->cb_Searchengineer->setCurrentIndex(0);
  dialog->edit_key->setText("cats");
  dialog->OkClick();
  EXPECT_EQ(shared.jobinfo.starturl, "http://y.test/search/corbis?p=cats&r=all");
}

TEST_F(DialogsTest, TheFolderChooserFillsTheSavePath) {
  const auto dialog = AddJob();
  prompter.folderAnswers = {std::string("/chosen/folder"), std::nullopt};
  dialog->options->SpeedButton1->click();
  EXPECT_EQ(dialog->options->edit_mediapath->text(), "/chosen/folder");
  dialog->options->SpeedButton1->click();  // cancelled: nothing changes
  EXPECT_EQ(dialog->options->edit_mediapath->text(), "/chosen/folder");
  EXPECT_EQ(prompter.Texts(),
            (std::vector<std::string>{"select a directory", "select a directory"}));
}

// The files a job reads (the CA certificates, the cookies) have a chooser beside their box.
TEST_F(DialogsTest, TheFileChoosersFillTheirBoxes) {
  const std::unique_ptr<QDialog> settings = Settings();
  const std::unique_ptr<QDialog> addJob = AddJob();
  const struct {
    QDialog* dialog;
    const char* key;
  } boxes[] = {{settings.get(), "cafile"}, {settings.get(), "cookies"}, {addJob.get(), "cookies"}};
  for (const auto& file : boxes) {
    SCOPED_TRACE(file.key);
    prompter.shown.clear();
    auto* choose = file.dialog->findChild<QToolButton*>(QString("choose_") + file.key);
    auto* box = file.dialog->findChild<QLineEdit*>(QString("edit_") + file.key);
    ASSERT_NE(choose, nullptr);
    ASSERT_NE(box, nullptr);
    const std::string chosen = std::string("/chosen/") + file.key + ".txt";
    prompter.fileAnswers = {chosen, std::nullopt};
    choose->click();
    EXPECT_EQ(box->text().toStdString(), chosen);
    choose->click();  // cancelled: nothing changes
    EXPECT_EQ(box->text().toStdString(), chosen);
    EXPECT_EQ(prompter.Texts(), (std::vector<std::string>{"select a file", "select a file"}));
  }
}

TEST_F(DialogsTest, CancelAndTheCloseBoxStartNoJob) {
  shared.jobaccepted = true;
  auto dialog = AddJob();
  EXPECT_FALSE(shared.jobaccepted);  // cleared when shown
  shared.jobaccepted = true;
  dialog->Cancel->click();
  EXPECT_FALSE(shared.jobaccepted);
  EXPECT_FALSE(dialog->isVisible());
  dialog = AddJob();
  shared.jobaccepted = true;
  dialog->close();
  EXPECT_FALSE(shared.jobaccepted);
}

TEST_F(DialogsTest, GlobalSettingsTestsTheCountsBeforeWritingAnything) {
  const struct {
    const char* maxpage;
    const char* maximage;
    const char* depth;
    const char* message;
    const char* kind;
  } cases[] = {
      {"0", "5", "3", "The Maximun pages should be >0", "message"},
      {"5", "-3", "3", "The Maximun images should be >0", "message"},
      {"5", "5", "0", "the search depth should >=1 ", "message"},  // the Add Job's check
      {"x", "5", "3", "'x' is not a valid integer value", "error"},
  };
  for (const auto& c : cases) {
    prompter.shown.clear();
    const auto dialog = Settings();
    dialog->options->edit_maxpage->setText(c.maxpage);
    dialog->options->edit_maximage->setText(c.maximage);
    dialog->options->searchdepth->setText(c.depth);
    dialog->Ok->click();
    EXPECT_EQ(prompter.Texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(prompter.shown[0].what, c.kind);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(IniSettingsBackend(ConfigFile()).OpenKey()->ValueExists("maxpage"));
  }
}

// What every job would refuse is refused before it is stored, by the Add Job dialog's check
// and in its words.
TEST_F(DialogsTest, GlobalSettingsRefusesWhatEveryJobWouldRefuse) {
  const auto edit = [](const char* key, const char* value) {
    return [=](JobOptionControls& c) { c.Edit(key)->setText(value); };
  };
  const struct {
    const char* name;
    std::function<void(JobOptionControls&)> set;
    std::string message;
  } cases[] = {
      {"hostconnections", edit("hostconnections", "-1"),
       "The connections to one host should be >=0"},
      {"imagetimeout", edit("imagetimeout", "0"), "The image time-out should be >0"},
      {"rendertimeout", edit("rendertimeout", "0"), Option("rendertimeout").rangeMessage},
      {"wait", edit("wait", "-1"), Option("wait").rangeMessage},
      {"maxpagebytes", edit("maxpagebytes", "0"), "The largest page should be >0 MB"},
      {"maximagebytes", edit("maximagebytes", "0"), "The largest image should be >0 MB"},
      {"cafile", edit("cafile", "/no/such/ca.pem"), "The CA file cannot be read: /no/such/ca.pem"},
      {"cookies", edit("cookies", "/no/such/cookies.txt"),
       ReadCookiesFile("/no/such/cookies.txt").error()},
      {"minpixels", edit("minpixels", "wide"),
       "The pixel size should be given as width x height, for example 800x600"},
      {"maxpixels", edit("maxpixels", "10x10"),
       "The maximum pixel size should be above the minimum pixel size"},
      {"limitrate", edit("limitrate", "fast"), *ValueProblem(Option("limitrate"), "fast")},
      {"this proxy without a URL",
       [](JobOptionControls& c) {
         c.Combo("proxy")->setCurrentIndex(c.Combo("proxy")->findData("url"));
         c.Edit("proxyurl")->setText("");
       },
       "The proxy URL should not be empty"},
      {"proxyurl", edit("proxyurl", "ftp://p:1"), *ValueProblem(Option("proxyurl"), "ftp://p:1")},
      {"a header that is none",
       [](JobOptionControls& c) { c.List("headers")->setPlainText("no colon here"); },
       *ValueProblem(Option("headers"), "no colon here")},
      {"a URL filter ticked without words",
       [](JobOptionControls& c) {
         c.ck_urlinclude->setChecked(true);
         c.Edit("urlinclude")->setText("");
       },
       "you should input a not null string or do not check the Url include filer checkbox."},
      {"sizes out of order",
       [](JobOptionControls& c) {
         c.ck_filesize->setChecked(true);
         c.Edit_minsize->setText("50");
         c.Edit_maxsize->setText("10");
       },
       "The maximum size of a image file should be above the minimum size"},
      {"no folder", edit("savepath", "  "), "The directory should not null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prompter.shown.clear();
    const auto dialog = Settings();
    dialog->options->edit_minpixels->setText("100x100");
    c.set(*dialog->options);
    dialog->Ok->click();
    EXPECT_EQ(prompter.Texts(), std::vector<std::string>{c.message});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(IniSettingsBackend(ConfigFile()).OpenKey()->ValueExists("maxpage"));
  }
}

TEST_F(DialogsTest, TheUpDownArrowsStepTheDepthFromZeroToAHundred) {
  const auto dialog = Settings();
  TUpDown* arrows = dialog->UpDown1;
  for (int i = 0; i < 5; ++i) arrows->Step(-1);
  EXPECT_EQ(dialog->options->searchdepth->text(), "0");
  dialog->options->searchdepth->setText("99");
  arrows->Step(1);
  arrows->Step(1);
  EXPECT_EQ(dialog->options->searchdepth->text(), "100");
  dialog->options->searchdepth->setText("0");
  dialog->Ok->click();
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{"the search depth should >=1 "});
}

TEST_F(DialogsTest, SavedSettingsComeBackInTheAddJobDialog) {
  auto settingsDialog = Settings();
  JobOptionControls& s = *settingsDialog->options;
  s.edit_mediapath->setText("/my pics/");
  s.edit_maxpage->setText("0025");
  s.edit_maximage->setText("40");
  s.searchdepth->setText("5");
  s.ck_usecache->setChecked(false);
  s.ck_filesize->setChecked(true);
  s.TypeCheck("png")->setChecked(false);
  s.ck_urlexclude->setChecked(false);
  s.Edit_urlexclude->setText("");
  s.ck_pageinclude->setChecked(true);
  s.edit_pageinclude->setText("cats;dogs");
  s.ck_pinmatch->setChecked(true);
  settingsDialog->Ok->click();
  EXPECT_FALSE(settingsDialog->isVisible());
  EXPECT_TRUE(prompter.shown.empty());
  // A value the dialog would refuse, stored by other means (an edited file).
  IniSettingsBackend(ConfigFile()).OpenKey()->WriteString("minsize", "abc");

  const auto dialog = AddJob();
  const JobOptionControls& c = *dialog->options;
  EXPECT_EQ(c.edit_mediapath->text(), "/my pics/");
  EXPECT_EQ(c.edit_maxpage->text(), "25");
  EXPECT_EQ(c.edit_maximage->text(), "40");
  EXPECT_EQ(c.searchdepth->text(), "5");
  EXPECT_FALSE(c.ck_usecache->isChecked());
  EXPECT_TRUE(c.ck_filesize->isChecked());
  // "minsize" was stored as typed: the load stops there.
  EXPECT_EQ(prompter.Texts(),
            std::vector<std::string>{"'abc' is not a valid integer value (minsize in " +
                                     ConfigFile() + ")"});
  EXPECT_EQ(c.Edit_minsize->text(), "0");

  IniSettingsBackend check(ConfigFile());
  auto key = check.OpenKey();
  EXPECT_EQ(key->ReadString("maxpage"), "0025");
  EXPECT_EQ(key->ReadString("downtype"), "11101111000");  // eleven positions
  EXPECT_EQ(key->ReadString("burlexclude"), "0");
  EXPECT_EQ(key->ReadString("urlexclude"), "");
  EXPECT_EQ(key->ReadString("pageinclude"), "cats;dogs");
  EXPECT_EQ(key->ReadString("bpageinclude_match"), "1");
}

// Which pages run their scripts, and for how long: shown, stored and shown again by both
// dialogs; a stored value that is no choice is said and not used.
TEST_F(DialogsTest, TheRenderOptionIsStoredAndComesBack) {
  auto settingsDialog = Settings();
  JobOptionControls& s = *settingsDialog->options;
  QComboBox* render = s.Combo("render");
  ASSERT_NE(render, nullptr);
  EXPECT_EQ(render->currentText(), "when a page needs it");
  EXPECT_EQ(render->count(), 3);
  EXPECT_EQ(s.Edit("rendertimeout")->text(), "10");
  render->setCurrentIndex(render->findData("always"));
  s.Edit("rendertimeout")->setText("30");
  settingsDialog->Ok->click();
  EXPECT_TRUE(prompter.shown.empty());
  IniSettingsBackend check(ConfigFile());
  EXPECT_EQ(check.OpenKey()->ReadString("render"), "always");
  EXPECT_EQ(check.OpenKey()->ReadString("rendertimeout"), "30");

  const auto dialog = AddJob();
  EXPECT_EQ(dialog->options->Combo("render")->currentText(), "always");
  EXPECT_EQ(dialog->options->Edit("rendertimeout")->text(), "30");
  dialog->close();

  Store("render=sometimes\n");
  const auto corrected = AddJob();
  EXPECT_EQ(corrected->options->Combo("render")->currentText(), "when a page needs it");
  EXPECT_EQ(prompter.Texts(),
            std::vector<std::string>{"render should be one of never, auto, always (render in " +
                                     ConfigFile() + "; it is not used)"});
}

// The Proxy tab's controls reach the job; the stored proxy URL keeps no password.
TEST_F(DialogsTest, TheProxyTabChoosesHowTheJobReachesTheWeb) {
  auto dialog = AddJob();
  JobOptionControls& o = *dialog->options;
  QComboBox* mode = o.Combo("proxy");
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->currentText(), "Use the system's proxy");
  EXPECT_FALSE(o.Edit("proxyurl")->isEnabled());
  mode->setCurrentIndex(mode->findData("url"));
  EXPECT_TRUE(o.Edit("proxyurl")->isEnabled());
  o.Edit("proxyurl")->setText("socks5h://fan:sekrit@127.0.0.1:1080");
  o.Edit("noproxy")->setText("intranet.test");
  dialog->edit_url->setText("http://www.pics.test/");
  o.edit_mediapath->setText(QString::fromStdString(dir.File("out")));
  dialog->OkClick();
  ASSERT_TRUE(shared.jobaccepted) << (prompter.shown.empty() ? "" : prompter.Texts().front());
  EXPECT_EQ(shared.jobinfo.proxy, HostManners::Proxy::This);
  EXPECT_EQ(shared.jobinfo.proxyurl, "socks5h://fan:sekrit@127.0.0.1:1080");
  EXPECT_EQ(shared.jobinfo.noproxy, "intranet.test");

  dialog = AddJob();
  dialog->options->Combo("proxy")->setCurrentIndex(1);
  dialog->options->Edit("proxyurl")->setText("ftp://proxy.test");
  dialog->edit_url->setText("http://www.pics.test/");
  dialog->OkClick();
  EXPECT_EQ(prompter.Texts().back(),
            "The proxy should be an http://, https:// or socks5h:// URL, not ftp://proxy.test");

  auto settingsDialog = Settings();
  settingsDialog->options->Combo("proxy")->setCurrentIndex(2);
  settingsDialog->options->Edit("proxyurl")->setText("http://fan:sekrit@proxy.test:3128");
  settingsDialog->Ok->click();
  const std::string stored = testing::ReadFile(ConfigFile());
  EXPECT_EQ(stored.find("sekrit"), std::string::npos);
  EXPECT_NE(stored.find("proxyurl=http://fan@proxy.test:3128"), std::string::npos) << stored;
}

// The polite crawler's options: robots.txt on the Configure tab, the agent, pace, speed and
// headers on the Requests tab; a job takes them, and the stored defaults keep no secret.
TEST_F(DialogsTest, TheRequestsOptionsReachTheJobAndNoSecretIsStored) {
  auto dialog = AddJob();
  JobOptionControls& o = *dialog->options;
  ASSERT_NE(o.Check("robots"), nullptr);
  EXPECT_EQ(o.Check("robots")->text(), "Obey robots.txt");
  EXPECT_TRUE(o.Check("robots")->isChecked());
  QWidget* configure = dialog->PageControl1->widget(1);
  EXPECT_TRUE(configure->isAncestorOf(o.Check("robots")));
  EXPECT_EQ(o.Edit("useragent")->text(), "Internet Explorer");
  ASSERT_NE(o.List("headers"), nullptr);
  o.Check("robots")->setChecked(false);
  o.Edit("wait")->setText("2");
  o.Edit("useragent")->setText("PoliteBot/2.0");
  o.List("headers")->setPlainText("X-Gallery: members\n[cdn.pics.test] X-Cdn: 1\n");
  dialog->edit_url->setText("http://www.pics.test/start.html");
  dialog->options->edit_mediapath->setText(QString::fromStdString(dir.File("out")));
  dialog->OkClick();
  ASSERT_TRUE(shared.jobaccepted) << (prompter.shown.empty() ? "" : prompter.Texts().front());
  EXPECT_FALSE(shared.jobinfo.robots);
  EXPECT_EQ(shared.jobinfo.wait, 2);
  EXPECT_EQ(shared.jobinfo.useragent, "PoliteBot/2.0");
  ASSERT_EQ(shared.jobinfo.headers.size(), 2U);
  EXPECT_EQ(shared.jobinfo.headers[0].host, "pics.test");
  EXPECT_EQ(shared.jobinfo.headers[1].host, "cdn.pics.test");

  auto settingsDialog = Settings();
  settingsDialog->options->List("headers")->setPlainText(
      "Cookie: session=sekrit\nX-Gallery: members");
  settingsDialog->Ok->click();
  EXPECT_TRUE(prompter.shown.empty());
  EXPECT_EQ(testing::ReadFile(ConfigFile()).find("sekrit"), std::string::npos);
  EXPECT_EQ(AddJob()->options->List("headers")->toPlainText(), "X-Gallery: members");
}

}  // namespace
}  // namespace trawlix

namespace trawlix {
namespace {

// Every caption gets the width it needs on every tab, and the user may make a dialog larger.
TEST_F(DialogsTest, BothDialogsShowTheirTextsWholeAndCanBeResized) {
  const std::unique_ptr<TJobOptionsDialog> dialogs[] = {AddJob(), Settings()};
  for (const auto& dialog : dialogs) {
    SCOPED_TRACE(dialog->windowTitle().toStdString());
    EXPECT_LT(dialog->minimumWidth(), dialog->maximumWidth());
    EXPECT_GE(dialog->width(), TJobOptionsDialog::kDesignWidth);
    for (int tab = 0; tab < dialog->PageControl1->count(); ++tab) {
      dialog->PageControl1->setCurrentIndex(tab);
      QApplication::processEvents();
      QWidget* page = dialog->PageControl1->widget(tab);
      for (QAbstractButton* box : page->findChildren<QAbstractButton*>()) {
        if (box->text().isEmpty()) continue;
        EXPECT_GE(box->width(), box->sizeHint().width()) << box->text().toStdString();
      }
      for (QLabel* label : page->findChildren<QLabel*>()) {
        if (label->wordWrap()) continue;
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        // A box stands beside its caption, not at the far end of the row.
        if (const QWidget* buddy = label->buddy();
            buddy != nullptr && buddy->isVisible() && buddy->y() == label->y()) {
          // (its text, left-aligned, ends at its size hint however wide the label is)
          const int gap = std::min(std::abs(buddy->x() - (label->x() + label->sizeHint().width())),
                                   std::abs(label->x() - (buddy->x() + buddy->width())));
          EXPECT_LE(gap, 40) << label->text().toStdString();
        }
      }
    }
  }
}

}  // namespace
}  // namespace trawlix
