#pragma once

#include <QMainWindow>
#include <QTimer>
#include <string>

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
  void FormResize();

  // Job commands and the crawler's view.
  void menu_addClick();
  void menu_stopClick();
  void menu_settingClick();
  void menu_exitClick() { close(); }
  // The tool buttons do what their menu items do.
  void tool_addClick() { menu_addClick(); }
  void tool_stopClick() { menu_stopClick(); }
  void ToolButton2Click() { menu_settingClick(); }
  void ToolButton4Click() { HelpTopic1Click(); }
  void ToolButton1Click() { close(); }
  void HelpTopic1Click();
  void HomePage1Click();
  void Timer1Timer() { harvest_.Timer1Timer(); }
  void Timer2Timer() { harvest_.Timer2Timer(); }

  // The downloaded-image list and its file commands.
  void lv_addressSelectItem(QTreeWidgetItem* item);
  void Viewer1Load();
  void lv_addressDblClick();
  void lv_addressKeyDown(int key);
  void menu_deleteClick();
  void menu_movetoClick();
  void menu_copytoClick();
  void menu_openClick();
  void pmenu_deleteClick() { menu_deleteClick(); }
  void pmenu_movetoClick() { menu_movetoClick(); }
  void pmenu_copytoClick() { menu_copytoClick(); }
  // The page on which the selected image's link was found (its own URL when unknown).
  void pmenu_sourcepageClick();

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
  void menu_fullClick();
  void ToolButton3Click() { menu_fullClick(); }
  void menu_fullscreenClick() { menu_fullClick(); }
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
  QAction* menu_add;
  QAction* menu_stop;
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
  QMenu* PopupMenu1;
  QMenu* PopupMenu2;
  QAction* pmenu_delete;
  QAction* pmenu_moveto;
  QAction* pmenu_copyto;
  QAction* pmenu_sourcepage;
  QAction* menu_fullscreen;
  QTimer showtimer;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildToolBar();
  void BuildMenus();
  void BuildClientArea();
  void BindHarvest();
  void SetJobCommands(bool working);
  bool FormCloseQuery();
  QTreeWidgetItem* SelectedItem() const;
  std::string ItemPath(const QTreeWidgetItem* item) const;
  void CentrePicture();
  void SelectAfterRemoval(int index);
  // Move to and Copy to: the item's file and the folder the user picks for it.
  bool PickTarget(std::string& path, std::string& target);
  void ShowImageList(bool shown);

  MainFormServices services_;
  SettingsStore store_;
  THarvest harvest_;
  TThumbnails* thumbnails_;  // the gallery's, a child of the window
};

// The help page of a program in programFolder: beside it, or where it is installed.
std::string HelpPagePath(const std::string& programFolder);

}  // namespace trawlix
