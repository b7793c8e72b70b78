#include "app/mainform.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

#include "app/job_dialogs.h"
#include "app/product.h"
#include "app/status_bar.h"
#include "app/tool_icons.h"

namespace trawlix {
namespace {

QString Qt8(const std::string& text) { return QString::fromStdString(text); }

QFrame* MakePanel(QWidget* parent, const char* name) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(name);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  return panel;
}

QAction* MakeAction(QObject* parent, const char* name, const QString& caption, int image = 0) {
  auto* action = new QAction(caption, parent);
  action->setObjectName(name);
  if (image != 0) action->setIcon(ToolIcon(image));
  return action;
}

}  // namespace

Tmainform::Tmainform(MainFormServices services)
    : services_(std::move(services)),
      store_(services_.settings),
      harvest_(services_.shared, services_.prompter, services_.clock) {
  setObjectName("mainform");
  setWindowTitle(kProductTitle);
  resize(539, 392);
  BuildToolBar();
  BuildMenus();
  BuildClientArea();
  BindHarvest();
  showtimer.setObjectName("showtimer");
  showtimer.setInterval(500);
  FormCreate();
}

Tmainform::~Tmainform() = default;

void Tmainform::BuildToolBar() {
  mainbar = new QToolBar(this);
  mainbar->setObjectName("mainbar");
  mainbar->setMovable(false);
  mainbar->setFixedHeight(29);
  mainbar->setIconSize(QSize(20, 20));
  addToolBar(Qt::TopToolBarArea, mainbar);
  const auto button = [this](const char* name, const char* hint, int image) {
    auto* tool = new QToolButton(mainbar);
    tool->setObjectName(name);
    tool->setToolTip(hint);
    tool->setAccessibleName(hint);
    tool->setIcon(ToolIcon(image));
    mainbar->addWidget(tool);
    return tool;
  };
  tool_add = button("tool_add", "Add a job", 2);
  tool_stop = button("tool_stop", "Stop job", 1);
  ToolButton2 = button("ToolButton2", "Globe Setting", 8);
  tbtn_imagelist = button("tbtn_imagelist", "Image list", 7);
  tbtn_imagelist->setCheckable(true);
  ToolButton3 = button("ToolButton3", "Full Screen", 9);
  ToolButton4 = button("ToolButton4", "Help", 4);
  ToolButton1 = button("ToolButton1", "Exit", 5);
  Panel4 = new QWidget(mainbar);
  Panel4->setObjectName("Panel4");
  Panel4->setFixedSize(97, 22);
  mainbar->addWidget(Panel4);
  cb_autoshow = new QCheckBox("AutoShow", mainbar);
  cb_autoshow->setObjectName("cb_autoshow");
  cb_autoshow->setAccessibleName("AutoShow");
  cb_autoshow->setFixedHeight(22);
  cb_autoshow->setMinimumWidth(76);
  mainbar->addWidget(cb_autoshow);
  RxSlider1 = new QSlider(Qt::Horizontal, mainbar);
  RxSlider1->setObjectName("RxSlider1");
  RxSlider1->setToolTip("Show Speed");
  RxSlider1->setAccessibleName("Show Speed");
  RxSlider1->setFixedSize(92, 22);
  RxSlider1->setRange(0, 500);
  RxSlider1->setSingleStep(100);
  RxSlider1->setPageStep(100);
  RxSlider1->setValue(100);
  mainbar->addWidget(RxSlider1);

  connect(tool_add, &QToolButton::clicked, this, &Tmainform::tool_addClick);
  connect(tool_stop, &QToolButton::clicked, this, &Tmainform::tool_stopClick);
  connect(ToolButton2, &QToolButton::clicked, this, &Tmainform::ToolButton2Click);
  connect(ToolButton4, &QToolButton::clicked, this, &Tmainform::ToolButton4Click);
  connect(ToolButton1, &QToolButton::clicked, this, &Tmainform::ToolButton1Click);
}

void Tmainform::BuildMenus() {
  QMenuBar* MainMenu1 = menuBar();
  MainMenu1->setObjectName("MainMenu1");
  QMenu* file1 = MainMenu1->addMenu("File");
  file1->setObjectName("file1");
  menu_add = MakeAction(this, "menu_add", "Add  Job", 2);
  menu_stop = MakeAction(this, "menu_stop", "Stop Job", 1);
  menu_setting = MakeAction(this, "menu_setting", "Globe Setting...", 8);
  menu_exit = MakeAction(this, "menu_exit", "Exit", 5);
  file1->addActions({menu_add, menu_stop, menu_setting, menu_exit});
  QMenu* menu_output = MainMenu1->addMenu("Image");
  menu_output->setObjectName("menu_output");
  menu_open = MakeAction(this, "menu_open", "Open image directory");
  menu_delete = MakeAction(this, "menu_delete", "Delete ");
  menu_moveto = MakeAction(this, "menu_moveto", "Move to");
  menu_copyto = MakeAction(this, "menu_copyto", "Copy to");
  menu_output->addActions({menu_open, menu_delete, menu_moveto, menu_copyto});
  QMenu* View1 = MainMenu1->addMenu("View");
  View1->setObjectName("View1");
  menu_imagelist = MakeAction(this, "menu_imagelist", "Image list", 7);
  menu_imagelist->setCheckable(true);
  menu_imagelist->setChecked(true);
  menu_full = MakeAction(this, "menu_full", "Full Screen", 9);
  View1->addActions({menu_imagelist, menu_full});
  QMenu* help1 = MainMenu1->addMenu("Help");
  help1->setObjectName("help1");
  HelpTopic1 = MakeAction(this, "HelpTopic1", "Help", 4);
  HomePage1 = MakeAction(this, "HomePage1", "HomePage");
  AboutCorvane1 = MakeAction(this, "AboutCorvane1", "About Trawlix 1.70");
  help1->addActions({HelpTopic1, HomePage1, AboutCorvane1});

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  pmenu_delete = MakeAction(this, "pmenu_delete", "delete");
  pmenu_moveto = MakeAction(this, "pmenu_moveto", "move to");
  pmenu_copyto = MakeAction(this, "pmenu_copyto", "copy to");
  PopupMenu1->addActions({pmenu_delete, pmenu_moveto, pmenu_copyto});
  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName("PopupMenu2");
  menu_fullscreen = MakeAction(this, "menu_fullscreen", "Full screen");
  PopupMenu2->addAction(menu_fullscreen);

  connect(menu_add, &QAction::triggered, this, &Tmainform::menu_addClick);
  connect(menu_stop, &QAction::triggered, this, &Tmainform::menu_stopClick);
  connect(menu_setting, &QAction::triggered, this, &Tmainform::menu_settingClick);
  connect(menu_exit, &QAction::triggered, this, &Tmainform::menu_exitClick);
  connect(HelpTopic1, &QAction::triggered, this, &Tmainform::HelpTopic1Click);
  connect(HomePage1, &QAction::triggered, this, &Tmainform::HomePage1Click);
}

void Tmainform::BuildClientArea() {
  auto* central = new QWidget(this);
  central->setObjectName("client");
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  Panel3 = MakePanel(central, "Panel3");
  Panel3->setFixedHeight(45);
  Label1 = new QLabel("Process Url", Panel3);
  Label1->setObjectName("Label1");
  Label1->move(14, 13);
  edit_url = MakeEdit(Panel3, "edit_url", "", "Process Url");
  Label1->setBuddy(edit_url);
  edit_url->setGeometry(81, 9, 400, 21);
  column->addWidget(Panel3);

  Panel2 = MakePanel(central, "Panel2");
  auto* panel2Layout = new QHBoxLayout(Panel2);
  panel2Layout->setContentsMargins(1, 1, 1, 1);
  Splitter1 = new QSplitter(Qt::Horizontal, Panel2);
  Splitter1->setObjectName("Splitter1");
  Splitter1->setHandleWidth(5);
  PageControl1 = new QTabWidget(Splitter1);
  PageControl1->setObjectName("PageControl1");
  auto* TabSheet1 = new QWidget(PageControl1);
  TabSheet1->setObjectName("TabSheet1");
  auto* sheetLayout = new QVBoxLayout(TabSheet1);
  sheetLayout->setContentsMargins(0, 0, 0, 0);
  lv_address = new QTreeWidget(TabSheet1);
  sheetLayout->addWidget(lv_address);
  lv_address->setObjectName("lv_address");
  lv_address->setAccessibleName("Internet Image");
  lv_address->setRootIsDecorated(false);
  lv_address->setSelectionMode(QAbstractItemView::SingleSelection);
  lv_address->setSelectionBehavior(QAbstractItemView::SelectRows);
  lv_address->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lv_address->setHeaderLabels({"      Image", "Url"});
  lv_address->setColumnWidth(0, 100);
  lv_address->setColumnWidth(1, 180);
  lv_address->setStyleSheet("QTreeWidget { background: white; }");
  lv_address->setContextMenuPolicy(Qt::CustomContextMenu);
  PageControl1->addTab(TabSheet1, "Internet Image");
  Panel1 = MakePanel(Splitter1, "Panel1");
  auto* panel1Layout = new QVBoxLayout(Panel1);
  panel1Layout->setContentsMargins(1, 1, 1, 1);
  Viewer1 = new QWidget(Panel1);
  Viewer1->setObjectName("Viewer1");
  Viewer1->setAccessibleName("Picture");
  Viewer1->setAutoFillBackground(true);
  QPalette inactive = Viewer1->palette();
  // The soft blue-grey of an inactive title bar.
  inactive.setColor(QPalette::Window, QColor(191, 205, 219));
  Viewer1->setPalette(inactive);
  Viewer1->setContextMenuPolicy(Qt::CustomContextMenu);
  panel1Layout->addWidget(Viewer1);
  Splitter1->addWidget(PageControl1);
  Splitter1->addWidget(Panel1);
  Splitter1->setSizes({272, 267});
  Splitter1->setStretchFactor(1, 1);
  panel2Layout->addWidget(Splitter1);
  column->addWidget(Panel2, 1);

  StatusBar3 = new TStatusBar("StatusBar3", 5, central);
  StatusBar1 = new TStatusBar("StatusBar1", 2, central);
  column->addWidget(StatusBar3);
  column->addWidget(StatusBar1);
  setCentralWidget(central);

  connect(lv_address, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(lv_address->viewport()->mapToGlobal(at)); });
  connect(Viewer1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu2->popup(Viewer1->mapToGlobal(at)); });
}

void Tmainform::BindHarvest() {
  harvest_.OnShowUrl = [this](const std::string& url) { edit_url->setText(Qt8(url)); };
  harvest_.OnRequestText = [this](const std::string& text) { StatusBar1->SetText(0, Qt8(text)); };
  harvest_.OnStateText = [this](const std::string& text) { StatusBar1->SetText(1, Qt8(text)); };
  harvest_.OnStats = [this](const std::array<std::string, 5>& texts) {
    for (int panel = 0; panel < 5; ++panel) StatusBar3->SetText(panel, Qt8(texts[panel]));
  };
  harvest_.OnWorkingChanged = [this](bool working) { SetJobCommands(working); };
  harvest_.OnJobStarted = [this] { lv_address->clear(); };
  harvest_.OnImageSaved = [this](const SavedImage& image) {
    const std::string name = std::filesystem::path(image.fileName).filename().string();
    auto* item = new QTreeWidgetItem(lv_address, {Qt8(name), Qt8(image.url)});
    item->setData(0, Qt::UserRole, Qt8(image.fileName));
  };
  harvest_.ListedImageCount = [this] {
    return static_cast<size_t>(lv_address->topLevelItemCount());
  };
}

void Tmainform::SetJobCommands(bool working) {
  menu_add->setEnabled(!working);
  tool_add->setEnabled(!working);
  menu_stop->setEnabled(working);
  tool_stop->setEnabled(working);
}

void Tmainform::FormCreate() {
  menu_stop->setEnabled(false);
  tool_stop->setEnabled(false);
  services_.shared.bautoshow = false;
  tbtn_imagelist->setChecked(true);
  FormResize();
  store_.LoadSavePath(services_.shared.defaults);
}

void Tmainform::FormResize() {
  const int width = this->width();
  for (int panel = 0; panel < 5; ++panel) {
    StatusBar3->SetPanelWidth(panel, static_cast<int>(std::lround(width / 5.0)));
  }
  StatusBar1->SetPanelWidth(1, 160);
  StatusBar1->SetPanelWidth(0, width - 160);
  edit_url->resize(std::max(Panel3->width() - 115, 0), edit_url->height());
}

void Tmainform::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // The panels have their new sizes only after the layout ran.
  centralWidget()->layout()->activate();
  FormResize();
}

void Tmainform::menu_addClick() {
  if (!harvest_.MayAddJob()) return;
  {
    Tfrmaddurl dialog(services_.shared, services_.prompter, store_, this, services_.endpoints);
    dialog.exec();
  }
  if (!services_.shared.jobaccepted) return;
  harvest_.StartAcceptedJob();
}

void Tmainform::menu_stopClick() { harvest_.StopJob(); }

void Tmainform::menu_settingClick() {
  Tfrmset dialog(services_.shared, services_.prompter, store_, this);
  dialog.exec();
}

void Tmainform::HelpTopic1Click() {
  services_.shell.Open("file://" + services_.programFolder + "/trawlhelp.htm");
}

void Tmainform::HomePage1Click() { services_.shell.Open(kHomePage); }

bool Tmainform::FormCloseQuery() {
  THttpScan* scan = harvest_.HttpScan();
  if (scan == nullptr || !scan->Working() || scan->StopRequested()) return true;
  if (services_.prompter.ConfirmYesCancel("Do you want to quit?")) harvest_.Shutdown();
  return false;
}

void Tmainform::closeEvent(QCloseEvent* event) {
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  // Downloads still running end with the program; none leaves a partial file.
  harvest_.AbortDownloads();
  event->accept();
}

}  // namespace trawlix
