#pragma once

#include <QMainWindow>
#include <QTimer>
#include <string>

#include "harvest/harvest.h"
#include "jobs/job_form.h"
#include "jobs/publicvar.h"
#include "jobs/settings_store.h"
#include "platform/clock.h"
#include "platform/prompter.h"
#include "platform/settings_backend.h"
#include "platform/shell_open.h"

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

namespace trawlix {

class TStatusBar;

// What the main window works with; the program passes the real ones, tests fakes.
struct MainFormServices {
  TPublicVar& shared;
  Prompter& prompter;
  SettingsBackend& settings;
  ShellOpener& shell;
  const MonotonicClock& clock;
  SearchEndpoints endpoints;
  std::string programFolder;  // holds the help page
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

  THarvest& Harvest() { return harvest_; }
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
  QTreeWidget* lv_address;
  QSplitter* Splitter1;
  QFrame* Panel1;
  QWidget* Viewer1;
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
  QAction* menu_fullscreen;
  QTimer showtimer;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildToolBar();
  void BuildMenus();
  void BuildClientArea();
  void BindHarvest();
  void SetJobCommands(bool working);
  bool FormCloseQuery();

  MainFormServices services_;
  SettingsStore store_;
  THarvest harvest_;
};

}  // namespace trawlix
