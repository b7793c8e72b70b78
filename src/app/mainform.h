#pragma once

#include <QMainWindow>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "app/image_commands.h"
#include "app/image_views.h"
#include "harvest/harvest.h"
#include "jobs/job_form.h"
#include "jobs/publicvar.h"
#include "jobs/settings_store.h"
#include "platform/clock.h"
#include "platform/file_ops.h"
#include "platform/prompter.h"
#include "platform/settings_backend.h"
#include "platform/shell_open.h"
#include "transport/transfer_pool.h"

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QKeyEvent;
class QShortcut;
class QSlider;
class QSplitter;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace trawlix {

class TStatusBar;
class TThumbnails;
class TViewer;

// What the main window works with; the program passes the real ones, tests fakes.
struct MainFormServices {
  TPublicVar& shared;  // the job the Add Job dialog accepts
  TransferPool& transport;
  Prompter& prompter;
  SettingsBackend& settings;
  ShellOpener& shell;
  FileOperations& files;
  const MonotonicClock& clock;
  SearchEndpoints endpoints;
  std::string programFolder;        // where the program is, and so its help page
  BrowserHost* browsers = nullptr;  // renders pages that need it; none: no page is rendered
};

// The main window: the job commands, the list of downloaded images, the statistics.
// A thin view over THarvest, which runs the jobs.
class Tmainform : public QMainWindow {
 public:
  explicit Tmainform(MainFormServices services);
  ~Tmainform() override;

  // Start-up and layout.
  void FormCreate();
  // Shows the window with the size, state and list pane width it was closed with;
  // maximised the first time.
  void ShowAsLastKept();
  void FormResize();

  // Job commands and the crawler's view.
  void menu_addClick();
  void menu_stopClick();
  void menu_settingClick();
  void menu_exitClick() { close(); }
  // Lists a job folder's images (its record and the files beside it) without a job.
  void menu_openfolderClick();
  void HelpTopic1Click();
  void HomePage1Click();
  void Timer1Timer() { harvest_.Timer1Timer(); }
  void Timer2Timer() { harvest_.Timer2Timer(); }

  // The downloaded-image list; its file commands act on every selected image.
  void lv_addressSelectItem(QTreeWidgetItem* item);
  void Viewer1Load();
  void lv_addressDblClick() { commands_->OpenAddress(); }
  void lv_addressKeyDown(const QKeyEvent& key);
  void menu_deleteClick() { commands_->Delete(); }
  void menu_movetoClick() { commands_->MoveTo(); }
  void menu_copytoClick() { commands_->CopyTo(); }
  void menu_openClick();

  // Slide show, image list and full screen.
  void cb_autoshowClick();
  void RxSlider1Change();
  void showtimerTimer();
  void Viewer1Resize();
  void menu_imagelistClick();
  void tbtn_imagelistClick();
  // The image list shown or not, the menu's and the button's check marks in step.
  void SetImageListShown(bool shown);
  void SetAutoShow(bool on);
  // Full screen on or off: its action's check mark, however it changed.
  void menu_fullClick() { menu_full->toggle(); }
  void Viewer1DblClick() { menu_fullClick(); }
  void Panel1DblClick() { menu_fullClick(); }
  void AboutCorvane1Click();

  THarvest& Harvest() { return harvest_; }
  bool FullScreen() const;

  // The window's view state.
  int picwidth = 0;
  int picheight = 0;
  bool bimagelist = true;
  int savedwidth = 0;
  int savedheight = 0;
  // What full screen takes and leaving it gives back: the size limits and the window state
  // (maximised) the window had.
  QSize savedMinimum_;
  std::vector<QShortcut*> fullScreenOnlyKeys_;  // on only while the window is full screen
  QSize savedMaximum_;
  Qt::WindowStates savedState_;
  int showindex = 0;
  bool autoShow_ = false;  // the slide show steps through the list
  bool AutoShow() const { return autoShow_; }
  // The stop retry (200 ms while a stop is under way) and the dispatcher's beat (300 ms).
  const QTimer& Timer1() const { return harvest_.Timer1(); }
  const QTimer& Timer2() const { return harvest_.Timer2(); }

  QToolBar* mainbar;
  QToolButton* tool_add;
  QToolButton* tool_stop;
  QToolButton* ToolButton2;
  QToolButton* tbtn_imagelist;
  QToolButton* ToolButton3;
  QToolButton* ToolButton4;
  QToolButton* ToolButton1;
  QWidget* Panel4;
  QCheckBox* cb_autoshow;
  QSlider* RxSlider1;
  QFrame* Panel3;
  QLabel* Label1;
  QLineEdit* edit_url;
  QFrame* Panel2;
  QTabWidget* PageControl1;
  TImageList* lv_address;
  TGallery* lv_gallery;  // the same rows as thumbnails
  QSplitter* Splitter1;
  QFrame* Panel1;
  TViewer* Viewer1;
  TThumbnails& Thumbnails() { return *thumbnails_; }
  TStatusBar* StatusBar3;
  TStatusBar* StatusBar1;
  // One action per command, shared by the menus, the tool buttons and the pop-up menus.
  QAction* menu_add;
  QAction* menu_stop;
  QAction* menu_openfolder;
  QAction* menu_setting;
  QAction* menu_exit;
  QAction* menu_open;
  QAction* menu_delete;
  QAction* menu_moveto;
  QAction* menu_copyto;
  QAction* menu_imagelist;
  QAction* menu_full;
  QAction* HelpTopic1;
  QAction* HomePage1;
  QAction* AboutCorvane1;
  QAction* pmenu_sourcepage;  // only in the list's pop-up menu
  QMenu* PopupMenu1;
  QMenu* PopupMenu2;
  QTimer showtimer;
  // The folder Open Folder listed; empty when the list shows the job's.
  const std::string& ShownFolder() const { return shownFolder_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildActions();
  void BuildToolBar();
  void BuildMenus();
  void SetFullScreen(bool entering);
  // The keys of full screen: Escape and F11 leave it (F11 enters it too), the arrows step
  // through the list's images. Window shortcuts, since the menus are hidden then.
  void BuildFullScreenKeys();
  void StepImage(int step);
  void KeepLayout();
  // The layouts run now rather than at the next turn of the event loop: the splitter has
  // the size the window gives it.
  void SettleLayout();
  // The list's row of an image, made from its facts alone.
  void ListImage(const ImageFacts& image);
  void BuildClientArea();
  void BindHarvest();
  void SetJobCommands(bool working);
  bool FormCloseQuery();
  std::string ItemPath(const QTreeWidgetItem* item) const;
  void CentrePicture();
  void ShowImageList(bool shown);

  MainFormServices services_;
  SettingsStore store_;
  THarvest harvest_;
  TThumbnails* thumbnails_;                   // the gallery's, a child of the window
  std::unique_ptr<TImageCommands> commands_;  // made with the list it acts on
  std::string shownFolder_;
  int listWidth_ = 272;  // the list pane's width, kept while the list is hidden
};

// The help page of a program in programFolder: beside it, or where it is installed.
std::string HelpPagePath(const std::string& programFolder);

}  // namespace trawlix
