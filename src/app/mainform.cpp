#include "app/mainform.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <array>
#include <cmath>
#include <filesystem>

#include "about/about_box.h"
#include "about/product.h"
#include "app/image_views.h"
#include "app/job_dialogs.h"
#include "app/program_icon.h"
#include "app/status_bar.h"
#include "app/tool_icons.h"
#include "platform/qt_text.h"
#include "viewer/thumbnails.h"
#include "viewer/viewer.h"

namespace trawlix {
namespace {

// The tool tip of an image an image search found: its title, creator and licence.
QString ResultToolTip(const SearchResultInfo& result) {
  QStringList lines;
  if (!result.title.empty()) lines << QString::fromStdString(result.title);
  if (!result.creator.empty()) lines << "By " + QString::fromStdString(result.creator);
  if (!result.licence.empty()) lines << "Licence: " + QString::fromStdString(result.licence);
  return lines.join('\n');
}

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
      harvest_(services_.transport, services_.prompter, services_.clock, services_.browsers) {
  setObjectName("mainform");
  setWindowTitle(kProductTitle);
  setWindowIcon(ProgramIcon());
  resize(539, 392);
  BuildToolBar();
  BuildMenus();
  BuildClientArea();
  BindHarvest();
  showtimer.setObjectName("showtimer");
  showtimer.setInterval(500);
  connect(&showtimer, &QTimer::timeout, this, &Tmainform::showtimerTimer);
  FormCreate();
}

Tmainform::~Tmainform() = default;

void Tmainform::BuildToolBar() {
  mainbar = new QToolBar(this);
  mainbar->setObjectName("mainbar");
  // Its name is the text of its item in the menu bar's and tool bar's pop-up menu.
  mainbar->setWindowTitle("Tool bar");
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
  // The toggles act on their check mark, however it changed (click, keyboard, accessibility).
  connect(tbtn_imagelist, &QToolButton::toggled, this, &Tmainform::SetImageListShown);
  connect(ToolButton3, &QToolButton::clicked, this, &Tmainform::ToolButton3Click);
  connect(cb_autoshow, &QCheckBox::toggled, this, &Tmainform::SetAutoShow);
  connect(RxSlider1, &QSlider::valueChanged, this, &Tmainform::RxSlider1Change);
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
  pmenu_sourcepage = MakeAction(this, "pmenu_sourcepage", "Open source page");
  PopupMenu1->addActions({pmenu_delete, pmenu_moveto, pmenu_copyto});
  PopupMenu1->addSeparator();
  PopupMenu1->addAction(pmenu_sourcepage);
  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName("PopupMenu2");
  menu_fullscreen = MakeAction(this, "menu_fullscreen", "Full screen");
  menu_fullscreen->setCheckable(true);
  PopupMenu2->addAction(menu_fullscreen);

  connect(menu_add, &QAction::triggered, this, &Tmainform::menu_addClick);
  connect(menu_stop, &QAction::triggered, this, &Tmainform::menu_stopClick);
  connect(menu_setting, &QAction::triggered, this, &Tmainform::menu_settingClick);
  connect(menu_exit, &QAction::triggered, this, &Tmainform::menu_exitClick);
  connect(HelpTopic1, &QAction::triggered, this, &Tmainform::HelpTopic1Click);
  connect(HomePage1, &QAction::triggered, this, &Tmainform::HomePage1Click);
  connect(AboutCorvane1, &QAction::triggered, this, &Tmainform::AboutCorvane1Click);
  connect(menu_open, &QAction::triggered, this, &Tmainform::menu_openClick);
  connect(menu_delete, &QAction::triggered, this, &Tmainform::menu_deleteClick);
  connect(menu_moveto, &QAction::triggered, this, &Tmainform::menu_movetoClick);
  connect(menu_copyto, &QAction::triggered, this, &Tmainform::menu_copytoClick);
  connect(pmenu_delete, &QAction::triggered, this, &Tmainform::pmenu_deleteClick);
  connect(pmenu_moveto, &QAction::triggered, this, &Tmainform::pmenu_movetoClick);
  connect(pmenu_copyto, &QAction::triggered, this, &Tmainform::pmenu_copytoClick);
  connect(pmenu_sourcepage, &QAction::triggered, this, &Tmainform::pmenu_sourcepageClick);
  connect(menu_full, &QAction::triggered, this, &Tmainform::menu_fullClick);
  connect(menu_imagelist, &QAction::toggled, this, &Tmainform::SetImageListShown);
  // The full-screen handler sets the check mark itself: undo the toggle Qt made on the click.
  connect(menu_fullscreen, &QAction::triggered, this, [this] {
    menu_fullscreen->setChecked(!menu_fullscreen->isChecked());
    menu_fullscreenClick();
  });
}

void Tmainform::BuildClientArea() {
  auto* central = new QWidget(this);
  central->setObjectName("client");
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  Panel3 = MakePanel(central, "Panel3");
  Panel3->setFixedHeight(45);
  // Laid out, so that the box follows the window however its size changes (full screen too).
  auto* urlRow = new QHBoxLayout(Panel3);
  urlRow->setContentsMargins(14, 9, 14, 9);
  urlRow->setSpacing(8);
  Label1 = new QLabel("Process Url", Panel3);
  Label1->setObjectName("Label1");
  edit_url = MakeEdit(Panel3, "edit_url", "", "Process Url");
  Label1->setBuddy(edit_url);
  urlRow->addWidget(Label1);
  urlRow->addWidget(edit_url, 1);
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
  lv_address = new TImageList(TabSheet1);
  sheetLayout->addWidget(lv_address);
  lv_address->setObjectName("lv_address");
  lv_address->setAccessibleName("Internet Image");
  lv_address->setRootIsDecorated(false);
  // Several rows can be dragged out at once; the commands act on the first one selected.
  lv_address->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lv_address->PathOf = [this](const QTreeWidgetItem* item) { return Qt8(ItemPath(item)); };
  lv_address->setSelectionBehavior(QAbstractItemView::SelectRows);
  lv_address->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lv_address->setHeaderLabels({"      Image", "Url"});
  lv_address->setColumnWidth(0, 100);
  lv_address->setColumnWidth(1, 180);
  lv_address->setStyleSheet("QTreeWidget { background: white; }");
  lv_address->setContextMenuPolicy(Qt::CustomContextMenu);
  PageControl1->addTab(TabSheet1, "Internet Image");
  thumbnails_ = new TThumbnails(96, this);
  auto* TabSheet2 = new QWidget(PageControl1);
  TabSheet2->setObjectName("TabSheet2");
  auto* galleryLayout = new QVBoxLayout(TabSheet2);
  galleryLayout->setContentsMargins(0, 0, 0, 0);
  lv_gallery = new TGallery(*lv_address, *thumbnails_, TabSheet2);
  lv_gallery->setObjectName("lv_gallery");
  lv_gallery->setAccessibleName("Gallery");
  lv_gallery->setContextMenuPolicy(Qt::CustomContextMenu);
  galleryLayout->addWidget(lv_gallery);
  PageControl1->addTab(TabSheet2, "Gallery");
  Panel1 = MakePanel(Splitter1, "Panel1");
  auto* panel1Layout = new QVBoxLayout(Panel1);
  panel1Layout->setContentsMargins(1, 1, 1, 1);
  Viewer1 = new TViewer(Panel1);
  Viewer1->setObjectName("Viewer1");
  Viewer1->setAccessibleName("Picture");
  Viewer1->setAutoFillBackground(true);
  QPalette inactive = Viewer1->palette();
  // The soft blue-grey of an inactive title bar.
  inactive.setColor(QPalette::Window, QColor(191, 205, 219));
  Viewer1->setPalette(inactive);
  Viewer1->Viewport().SetLeft(50);
  Viewer1->Viewport().SetTop(50);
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

  connect(lv_address, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) { lv_addressSelectItem(current); });
  connect(lv_address, &QTreeWidget::itemDoubleClicked, this, &Tmainform::lv_addressDblClick);
  lv_address->installEventFilter(this);
  Panel1->installEventFilter(this);
  Viewer1->OnLoad = [this](TViewer&) { Viewer1Load(); };
  Viewer1->OnResize = [this](TViewer&) { Viewer1Resize(); };
  Viewer1->OnDoubleClick = [this](TViewer&) { Viewer1DblClick(); };
  connect(lv_address, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(lv_address->viewport()->mapToGlobal(at)); });
  connect(lv_gallery, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(lv_gallery->viewport()->mapToGlobal(at)); });
  connect(lv_gallery, &QAbstractItemView::doubleClicked, this, &Tmainform::lv_addressDblClick);
  lv_gallery->installEventFilter(this);
  connect(Viewer1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu2->popup(Viewer1->mapToGlobal(at)); });
}

void Tmainform::BindHarvest() {
  harvest_.OnShowUrl = [this](const std::string& url) { edit_url->setText(Qt8(url)); };
  harvest_.OnRequestText = [this](const std::string& text) { StatusBar1->SetText(0, Qt8(text)); };
  harvest_.OnNotice = [this](const std::string& url, const std::string& text) {
    StatusBar1->SetText(0, Qt8(url + ": " + text));
  };
  harvest_.OnStateText = [this](const std::string& text) { StatusBar1->SetText(1, Qt8(text)); };
  harvest_.OnStats = [this](const std::array<std::string, 5>& texts) {
    for (int panel = 0; panel < 5; ++panel) StatusBar3->SetText(panel, Qt8(texts[panel]));
  };
  harvest_.OnWorkingChanged = [this](bool working) {
    SetJobCommands(working);
    // What robots.txt kept out, and pages that needed their scripts run and could not have
    // it: said once, at the end.
    std::string summary = harvest_.KeptOutSummary();
    if (const std::string render = harvest_.RenderSummary(); !render.empty()) {
      summary += (summary.empty() ? "" : "; ") + render;
    }
    if (!working && !summary.empty()) StatusBar1->SetText(0, Qt8(summary));
  };
  harvest_.OnJobStarted = [this] { lv_address->clear(); };
  harvest_.OnImageSaved = [this](const SavedImage& image) {
    const std::string name = std::filesystem::path(image.fileName).filename().string();
    auto* item = new QTreeWidgetItem(lv_address, {Qt8(name), Qt8(image.url)});
    item->setData(0, Qt::UserRole, Qt8(image.fileName));
    item->setData(1, Qt::UserRole, Qt8(image.page));
    // An image search's result tells whose it is and under which licence it may be used.
    if (const QString about = ResultToolTip(image.result); !about.isEmpty()) {
      for (int column = 0; column < lv_address->columnCount(); ++column) {
        item->setToolTip(column, about);
      }
    }
  };
  // What the folder held already is listed as if it had just been saved.
  harvest_.OnAlreadyThere = harvest_.OnImageSaved;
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
  autoShow_ = false;
  bimagelist = true;
  {
    const QSignalBlocker quiet(tbtn_imagelist);  // the list is shown already
    tbtn_imagelist->setChecked(true);
  }
  showindex = 0;
  FormResize();
  (void)store_.LoadSavePath();
}

void Tmainform::FormResize() {
  const int width = this->width();
  // Each statistics panel gets what its text needs with a three-digit figure, and an equal
  // share of the rest: at the design width "Image download:" keeps its number.
  static const char* const kWidestTexts[5] = {
      "Url found:000", "Page Searched:000", "Image found:000", "Image download:000", "000 second"};
  std::array<int, 5> needed{};
  int total = 0;
  for (int panel = 0; panel < 5; ++panel) {
    needed[static_cast<size_t>(panel)] =
        StatusBar3->TextWidth(panel, QString::fromLatin1(kWidestTexts[panel]));
    total += needed[static_cast<size_t>(panel)];
  }
  int given = 0;
  for (int panel = 0; panel < 5; ++panel) {
    const int need = needed[static_cast<size_t>(panel)];
    const int share = width >= total ? need + (width - total) / 5
                                     : static_cast<int>(std::lround(1.0 * width * need / total));
    StatusBar3->SetPanelWidth(panel, panel == 4 ? width - given : share);
    given += share;
  }
  StatusBar1->SetPanelWidth(1, 160);
  StatusBar1->SetPanelWidth(0, width - 160);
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
  harvest_.StartAcceptedJob(services_.shared.jobinfo);
}

void Tmainform::menu_stopClick() { harvest_.StopJob(); }

void Tmainform::menu_settingClick() {
  Tfrmset dialog(services_.shared, services_.prompter, store_, this);
  dialog.exec();
}

void Tmainform::HelpTopic1Click() {
  services_.shell.Open("file://" + HelpPagePath(services_.programFolder));
}

std::string HelpPagePath(const std::string& programFolder) {
  // Beside the program in a build folder; under share/ once installed (bin/../share/trawlix).
  std::string beside = programFolder + "/trawlhelp.htm";
  std::string installed =
      std::filesystem::path(programFolder).parent_path().string() + "/share/trawlix/trawlhelp.htm";
  std::error_code error;
  if (!std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error)) {
    return installed;
  }
  return beside;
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

bool Tmainform::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == lv_address || watched == lv_gallery) && event->type() == QEvent::KeyPress) {
    lv_addressKeyDown(static_cast<QKeyEvent*>(event)->key());
  } else if (watched == Panel1 && event->type() == QEvent::MouseButtonDblClick) {
    Panel1DblClick();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

QTreeWidgetItem* Tmainform::SelectedItem() const {
  const QList<QTreeWidgetItem*> selected = lv_address->selectedItems();
  return selected.isEmpty() ? nullptr : selected.front();
}

std::string Tmainform::ItemPath(const QTreeWidgetItem* item) const {
  return services_.shared.jobinfo.jobpath + "/" + item->text(0).toStdString();
}

void Tmainform::CentrePicture() {
  // A picture larger than the panel is shown fitted: it is centred by the size it is shown at.
  TViewport& viewport = Viewer1->Viewport();
  const int shownWidth = viewport.Stretch() ? viewport.Width() : picwidth;
  const int shownHeight = viewport.Stretch() ? viewport.Height() : picheight;
  viewport.SetLeft(std::max(0, RoundHalfEven((Viewer1->width() - shownWidth) / 2.0)));
  viewport.SetTop(std::max(0, RoundHalfEven((Viewer1->height() - shownHeight) / 2.0)));
}

void Tmainform::lv_addressSelectItem(QTreeWidgetItem* item) {
  if (item == nullptr) return;
  showindex = lv_address->indexOfTopLevelItem(item);
  // The file that is listed, blanks in its name and all.
  Viewer1->SetFileName(Qt8(ItemPath(item)));
  CentrePicture();
}

void Tmainform::Viewer1Load() {
  picwidth = Viewer1->ImageWidth();
  picheight = Viewer1->ImageHeight();
  CentrePicture();  // the picture's size is known now
}

void Tmainform::Viewer1Resize() { CentrePicture(); }

void Tmainform::lv_addressDblClick() {
  if (const QTreeWidgetItem* item = SelectedItem())
    services_.shell.Open(item->text(1).toStdString());
}

void Tmainform::pmenu_sourcepageClick() {
  const QTreeWidgetItem* item = SelectedItem();
  if (item == nullptr) {
    services_.prompter.Message(Prompter::Kind::Plain, "You should select a image first");
    return;
  }
  const QString page = item->data(1, Qt::UserRole).toString();
  services_.shell.Open(Std8(page.isEmpty() ? item->text(1) : page));
}

void Tmainform::lv_addressKeyDown(int key) {
  if (key == Qt::Key_Delete) menu_deleteClick();
}

void Tmainform::SelectAfterRemoval(int index) {
  const int count = lv_address->topLevelItemCount();
  if (count == 0) return;
  QTreeWidgetItem* next = lv_address->topLevelItem(index % count);
  lv_address->setCurrentItem(next);
  next->setSelected(true);
}

void Tmainform::menu_deleteClick() {
  QTreeWidgetItem* item = SelectedItem();
  if (item == nullptr) {
    services_.prompter.Message(Prompter::Kind::Plain, "You should select a image first");
    return;
  }
  const int index = lv_address->indexOfTopLevelItem(item);
  const std::string path = ItemPath(item);
  if (services_.files.Exists(path)) {
    if (!services_.files.Remove(path)) return;  // a failed deletion is silent
  } else {
    services_.prompter.Message(Prompter::Kind::Plain, "file not exist!");
  }
  delete item;
  SelectAfterRemoval(index);
}

bool Tmainform::PickTarget(std::string& path, std::string& target) {
  const QTreeWidgetItem* item = SelectedItem();
  if (item == nullptr) {
    services_.prompter.Message(Prompter::Kind::Plain, "You should select a image first");
    return false;
  }
  path = ItemPath(item);
  if (!services_.files.Exists(path)) {
    services_.prompter.Message(Prompter::Kind::Plain, "file not exist!");
    return false;
  }
  const auto folder =
      services_.prompter.ChooseFolder("select a directory", QDir::homePath().toStdString());
  if (!folder) return false;
  std::string directory = *folder;
  // The root comes back with its separator: no doubled one before the name.
  while (!directory.empty() && directory.back() == '/') directory.pop_back();
  target = directory + "/" + item->text(0).toStdString();
  return true;
}

void Tmainform::menu_movetoClick() {
  std::string path;
  std::string target;
  if (!PickTarget(path, target)) return;
  if (services_.files.MoveNoOverwrite(path, target)) {
    // The moved image leaves the list; no other row is selected in its place.
    QTreeWidgetItem* moved = SelectedItem();
    {
      const QSignalBlocker quiet(lv_address);
      lv_address->setCurrentItem(nullptr);
      delete moved;
      lv_address->clearSelection();
    }
    lv_address->setCurrentItem(nullptr);
  } else {
    services_.prompter.Message(Prompter::Kind::Plain, "move file error");
  }
}

void Tmainform::menu_copytoClick() {
  std::string path;
  std::string target;
  if (!PickTarget(path, target)) return;
  if (!services_.files.CopyNoOverwrite(path, target)) {
    services_.prompter.Message(Prompter::Kind::Plain, "copy file error");
  }
}

void Tmainform::menu_openClick() {
  const std::string folder = store_.SavePathToOpen().value_or(QDir::homePath().toStdString());
  const std::string& jobpath = services_.shared.jobinfo.jobpath;
  services_.shell.Open(jobpath.empty() ? folder : jobpath);
}

void Tmainform::cb_autoshowClick() { cb_autoshow->setChecked(!autoShow_); }

void Tmainform::SetAutoShow(bool on) {
  autoShow_ = on;
  const QSignalBlocker quiet(cb_autoshow);
  cb_autoshow->setChecked(on);
  if (on) {
    showtimer.start();
  } else {
    showtimer.stop();
  }
}

void Tmainform::RxSlider1Change() { showtimer.setInterval(550 - RxSlider1->value()); }

void Tmainform::showtimerTimer() {
  if (!autoShow_) return;
  const int count = lv_address->topLevelItemCount();
  if (count == 0 || count == showindex) return;  // rests after the last item
  showindex %= count;
  QTreeWidgetItem* item = lv_address->topLevelItem(showindex);
  lv_address->setCurrentItem(item);
  item->setSelected(true);
  ++showindex;
  QScrollBar* scroll = lv_address->verticalScrollBar();
  scroll->setValue(scroll->value() + 1);
}

void Tmainform::ShowImageList(bool shown) {
  Splitter1->setHandleWidth(shown ? 5 : 0);
  PageControl1->setVisible(shown);
  if (shown) Splitter1->setSizes({272, std::max(Splitter1->width() - 277, 0)});
}

void Tmainform::menu_imagelistClick() { SetImageListShown(!menu_imagelist->isChecked()); }

void Tmainform::tbtn_imagelistClick() { SetImageListShown(!bimagelist); }

void Tmainform::SetImageListShown(bool shown) {
  bimagelist = shown;
  {
    const QSignalBlocker quietMenu(menu_imagelist);
    const QSignalBlocker quietButton(tbtn_imagelist);
    menu_imagelist->setChecked(shown);
    tbtn_imagelist->setChecked(shown);
  }
  ShowImageList(shown);
}

bool Tmainform::FullScreen() const { return menu_fullscreen->isChecked(); }

void Tmainform::menu_fullClick() {
  menu_fullscreen->setChecked(!menu_fullscreen->isChecked());
  const bool entering = menu_fullscreen->isChecked();
  if (entering) {
    savedState_ = windowState();
    savedMinimum_ = minimumSize();
    savedMaximum_ = maximumSize();
    setWindowState(Qt::WindowNoState);
    move(0, 0);
    savedwidth = width();
    savedheight = height();
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(screen()->geometry().size());
    PageControl1->hide();
    Splitter1->setHandleWidth(0);
  } else {
    ShowImageList(menu_imagelist->isChecked());
  }
  for (QWidget* bar : std::initializer_list<QWidget*>{Panel3, mainbar, StatusBar1, StatusBar3}) {
    bar->setVisible(!entering);
  }
  for (QAction* menu : menuBar()->actions()) menu->setVisible(!entering);
  setWindowFlag(Qt::FramelessWindowHint, entering);
  if (!entering) {
    // The former size and limits: the window stays resizable and can be maximised again.
    setMinimumSize(savedMinimum_);
    setMaximumSize(savedMaximum_);
    move(0, 0);
    resize(savedwidth, savedheight);
    setWindowState(savedState_);
  }
  show();
}

void Tmainform::AboutCorvane1Click() {
  Tfrmabout about(services_.shell, this);
  about.exec();
}

}  // namespace trawlix
