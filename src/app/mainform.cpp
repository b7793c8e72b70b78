/*
 * Builds the main window and ties its commands, image list, gallery, viewer and status bars to the
 * harvest that runs a job. The job dialog leaves its result in the shared state, the harvest is
 * started from that, and what it finds comes back through callbacks that add rows to lv_address.
 * The current row of that list drives the rest: a click, a full screen arrow key or the show timer
 * changes it, and the viewer then loads the row's file and is centred again. Each toggle has one
 * method that sets its state and marks. The build steps depend on each other, so their order in
 * the constructor has to stay.
 */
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
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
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
#include "harvest/folder_listing.h"
#include "platform/qt_text.h"
#include "viewer/thumbnails.h"
#include "viewer/viewer.h"

namespace trawlix {
namespace {

// The tool tip of an image an image search found: its title, creator and licence.
QString ResultToolTip(const SearchResultInfo& result) {
  // A field that is empty adds no line, so a result without any of the three gives an empty
  // string, which ListImage takes as a reason to set no tool tip.
  QStringList lines;
  if (!result.title.empty()) lines << QString::fromStdString(result.title);
  if (!result.creator.empty()) lines << "By " + QString::fromStdString(result.creator);
  if (!result.licence.empty()) lines << "Licence: " + QString::fromStdString(result.licence);
  return lines.join('\n');
}

// The parent owns the frame, so no caller deletes it. The object name is how the panel can be
// found from outside.
QFrame* MakePanel(QWidget* parent, const char* name) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(name);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  return panel;
}

}  // namespace

// The order is fixed by what each step uses: the tool bar and menus take the actions, the image
// commands hold a reference to lv_address, the harvest's callbacks write to the edit box and
// status bars, and FormCreate measures text in StatusBar3. store_ and harvest_ are built from
// services_, so services_ has to be declared before both.
Tmainform::Tmainform(MainFormServices services)
    : services_(std::move(services)),
      store_(services_.settings),
      harvest_(services_.transport, services_.prompter, services_.clock, services_.browsers) {
  setObjectName("mainform");
  setWindowTitle(kProductTitle);
  setWindowIcon(ProgramIcon());
  resize(539, 392);
  BuildActions();
  BuildToolBar();
  BuildMenus();
  BuildClientArea();
  // The commands get ItemPath as a function, so that they find a row's file in the same way as the
  // viewer and the dragging do.
  commands_ = std::make_unique<TImageCommands>(
      *lv_address, services_.prompter, services_.files, services_.shell,
      [this](const QTreeWidgetItem* item) { return ItemPath(item); });
  BindHarvest();
  showtimer.setObjectName("showtimer");
  showtimer.setInterval(500);
  connect(&showtimer, &QTimer::timeout, this, &Tmainform::showtimerTimer);
  FormCreate();
}

Tmainform::~Tmainform() = default;

// Has to run before BuildToolBar and BuildMenus, which hand out the pointers it fills. A new
// command needs a row in the table and a QAction member for the row to point at.
void Tmainform::BuildActions() {
  // Every command once: its menu caption, its icon and the tool tip its tool button shows.
  const struct {
    QAction* Tmainform::*action;
    const char* name;
    const char* caption;
    int icon;             // 0: none
    const char* toolTip;  // null: the caption
    bool checkable;
    void (Tmainform::*handler)();  // null: a toggle, bound to its check mark below
  } commands[] = {
      {&Tmainform::menu_add, "menu_add", "Add  Job", 2, "Add a job", false,
       &Tmainform::menu_addClick},
      {&Tmainform::menu_stop, "menu_stop", "Stop Job", 1, "Stop job", false,
       &Tmainform::menu_stopClick},
      {&Tmainform::menu_openfolder, "menu_openfolder", "Open Folder...", 0, nullptr, false,
       &Tmainform::menu_openfolderClick},
      {&Tmainform::menu_setting, "menu_setting", "Globe Setting...", 8, "Globe Setting", false,
       &Tmainform::menu_settingClick},
      {&Tmainform::menu_exit, "menu_exit", "Exit", 5, nullptr, false, &Tmainform::menu_exitClick},
      {&Tmainform::menu_open, "menu_open", "Open image directory", 0, nullptr, false,
       &Tmainform::menu_openClick},
      {&Tmainform::menu_delete, "menu_delete", "Delete ", 0, nullptr, false,
       &Tmainform::menu_deleteClick},
      {&Tmainform::menu_moveto, "menu_moveto", "Move to", 0, nullptr, false,
       &Tmainform::menu_movetoClick},
      {&Tmainform::menu_copyto, "menu_copyto", "Copy to", 0, nullptr, false,
       &Tmainform::menu_copytoClick},
      {&Tmainform::pmenu_sourcepage, "pmenu_sourcepage", "Open source page", 0, nullptr, false,
       nullptr},
      {&Tmainform::menu_imagelist, "menu_imagelist", "Image list", 7, nullptr, true, nullptr},
      {&Tmainform::menu_full, "menu_full", "Full Screen", 9, nullptr, true, nullptr},
      {&Tmainform::HelpTopic1, "HelpTopic1", "Help", 4, nullptr, false,
       &Tmainform::HelpTopic1Click},
      {&Tmainform::HomePage1, "HomePage1", "HomePage", 0, nullptr, false,
       &Tmainform::HomePage1Click},
      {&Tmainform::AboutCorvane1, "AboutCorvane1", "About Trawlix 1.70", 0, nullptr, false,
       &Tmainform::AboutCorvane1Click},
  };
  // Each row makes one action owned by the window and stores it in the member its pointer names. A
  // row without a handler is connected by hand after the loop, or it would do nothing when chosen.
  for (const auto& command : commands) {
    auto* action = new QAction(QString::fromLatin1(command.caption), this);
    action->setObjectName(command.name);
    if (command.icon != 0) action->setIcon(ToolIcon(command.icon));
    if (command.toolTip != nullptr) action->setToolTip(QString::fromLatin1(command.toolTip));
    action->setCheckable(command.checkable);
    this->*command.action = action;
    if (command.handler != nullptr) connect(action, &QAction::triggered, this, command.handler);
  }
  // The image list's toggles act on their check mark, however it changed.
  menu_imagelist->setChecked(true);
  // Connected after the check mark is set: SetImageListShown works on the tool button, the
  // splitter and the pages, and none of them exists yet at this point.
  connect(menu_imagelist, &QAction::toggled, this, &Tmainform::SetImageListShown);
  connect(menu_full, &QAction::toggled, this, &Tmainform::SetFullScreen);
  // A lambda, because commands_ is created only after the client area. It is looked up when the
  // action is triggered, not here.
  connect(pmenu_sourcepage, &QAction::triggered, this, [this] { commands_->OpenSourcePage(); });
  BuildFullScreenKeys();
}

// F11 works at any time. The other keys are collected in fullScreenOnlyKeys_, start disabled, and
// are switched by SetFullScreen as the mode changes.
void Tmainform::BuildFullScreenKeys() {
  auto* f11 = new QShortcut(QKeySequence(Qt::Key_F11), this);
  connect(f11, &QShortcut::activated, menu_full, &QAction::toggle);
  const auto fullScreenKey = [this](Qt::Key key, auto handler) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setEnabled(false);  // the list and the URL box have the arrows otherwise
    connect(shortcut, &QShortcut::activated, this, handler);
    fullScreenOnlyKeys_.push_back(shortcut);
  };
  // Clearing the check mark is enough: its toggled signal runs SetFullScreen(false), so the mark
  // and the mode cannot part.
  fullScreenKey(Qt::Key_Escape, [this] { menu_full->setChecked(false); });
  fullScreenKey(Qt::Key_Left, [this] { StepImage(-1); });
  fullScreenKey(Qt::Key_Up, [this] { StepImage(-1); });
  fullScreenKey(Qt::Key_Right, [this] { StepImage(1); });
  fullScreenKey(Qt::Key_Down, [this] { StepImage(1); });
}

// Moves the current row by step and stops at both ends instead of wrapping round. With 5 rows,
// step 1 from row 4 gives clamp(5, 0, 4) = 4, so the last row stays. With no current row the index
// is -1 and the first row is taken.
void Tmainform::StepImage(int step) {
  const int count = lv_address->topLevelItemCount();
  if (count == 0) return;
  const int current = lv_address->indexOfTopLevelItem(lv_address->currentItem());
  const int next = current < 0 ? 0 : std::clamp(current + step, 0, count - 1);
  QTreeWidgetItem* item = lv_address->topLevelItem(next);
  // Several rows may be selected, and Delete acts on the selection, so it is reduced to the row
  // stepped to.
  lv_address->clearSelection();
  // Changing the current item is what shows the picture: the signal runs lv_addressSelectItem.
  lv_address->setCurrentItem(item);
  item->setSelected(true);
}

// The actions have to exist already, since every button made here takes one as its default action.
void Tmainform::BuildToolBar() {
  mainbar = new QToolBar(this);
  mainbar->setObjectName("mainbar");
  // Its name is the text of its item in the menu bar's and tool bar's pop-up menu.
  mainbar->setWindowTitle("Tool bar");
  mainbar->setMovable(false);
  mainbar->setFixedHeight(29);
  mainbar->setIconSize(QSize(20, 20));
  addToolBar(Qt::TopToolBarArea, mainbar);
  // A tool button is its command's action: the same icon, enabled state and check mark.
  const auto button = [this](const char* name, QAction* command) {
    auto* tool = new QToolButton(mainbar);
    tool->setObjectName(name);
    tool->setDefaultAction(command);
    // A button showing just an icon has no text for a screen reader, so it gets its tool tip as a
    // name.
    tool->setAccessibleName(command->toolTip());
    mainbar->addWidget(tool);
    return tool;
  };
  tool_add = button("tool_add", menu_add);
  tool_stop = button("tool_stop", menu_stop);
  ToolButton2 = button("ToolButton2", menu_setting);
  tbtn_imagelist = button("tbtn_imagelist", menu_imagelist);
  ToolButton3 = button("ToolButton3", menu_full);
  ToolButton4 = button("ToolButton4", HelpTopic1);
  ToolButton1 = button("ToolButton1", menu_exit);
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
  // The value is subtracted from 550 to give the timer's interval in milliseconds, so further
  // right is faster. The upper end has to stay below 550, or the interval would reach zero.
  RxSlider1->setRange(0, 500);
  RxSlider1->setSingleStep(100);
  RxSlider1->setPageStep(100);
  // Set before valueChanged is connected, so the interval the constructor gives the timer stands
  // until the slider is first moved.
  RxSlider1->setValue(100);
  mainbar->addWidget(RxSlider1);

  // The button's check mark set from outside (an accessibility tool) acts as a click would.
  connect(tbtn_imagelist, &QToolButton::toggled, this, &Tmainform::SetImageListShown);
  // SetAutoShow sets this same check mark, with the signal blocked, so a call from elsewhere does
  // not come back through here.
  connect(cb_autoshow, &QCheckBox::toggled, this, &Tmainform::SetAutoShow);
  connect(RxSlider1, &QSlider::valueChanged, this, &Tmainform::RxSlider1Change);
}

// The menus hold the same action objects as the tool buttons, so disabling or checking one shows
// in both places. PopupMenu1 serves the list and the gallery alike, PopupMenu2 the viewer.
void Tmainform::BuildMenus() {
  QMenuBar* MainMenu1 = menuBar();
  MainMenu1->setObjectName("MainMenu1");
  QMenu* file1 = MainMenu1->addMenu("File");
  file1->setObjectName("file1");
  file1->addActions({menu_add, menu_stop, menu_openfolder, menu_setting, menu_exit});
  QMenu* menu_output = MainMenu1->addMenu("Image");
  menu_output->setObjectName("menu_output");
  menu_output->addActions({menu_open, menu_delete, menu_moveto, menu_copyto});
  QMenu* View1 = MainMenu1->addMenu("View");
  View1->setObjectName("View1");
  View1->addActions({menu_imagelist, menu_full});
  QMenu* help1 = MainMenu1->addMenu("Help");
  help1->setObjectName("help1");
  help1->addActions({HelpTopic1, HomePage1, AboutCorvane1});

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  PopupMenu1->addActions({menu_delete, menu_moveto, menu_copyto});
  PopupMenu1->addSeparator();
  PopupMenu1->addAction(pmenu_sourcepage);
  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName("PopupMenu2");
  PopupMenu2->addAction(menu_full);
}

// Stacks the URL row, the splitter with the list pages and the viewer, and the two status bars.
// The signals and event filters are connected at the end, when every widget they reach exists.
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
  // The stretch factor gives the edit box all the width the label leaves.
  urlRow->addWidget(edit_url, 1);
  column->addWidget(Panel3);

  Panel2 = MakePanel(central, "Panel2");
  auto* panel2Layout = new QHBoxLayout(Panel2);
  panel2Layout->setContentsMargins(1, 1, 1, 1);
  Splitter1 = new TPaneSplitter(Qt::Horizontal, Panel2);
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
  // Several rows can be dragged out at once, and the commands act on each.
  lv_address->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The list asks for a row's file through ItemPath, so a path is worked out in one place only.
  lv_address->PathOf = [this](const QTreeWidgetItem* item) { return Qt8(ItemPath(item)); };
  lv_address->setSelectionBehavior(QAbstractItemView::SelectRows);
  lv_address->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lv_address->setHeaderLabels({"      Image", "Url"});
  lv_address->setColumnWidth(0, 100);
  lv_address->setColumnWidth(1, 180);
  lv_address->setContextMenuPolicy(Qt::CustomContextMenu);
  PageControl1->addTab(TabSheet1, "Internet Image");
  thumbnails_ = new TThumbnails(96, this);
  auto* TabSheet2 = new QWidget(PageControl1);
  TabSheet2->setObjectName("TabSheet2");
  auto* galleryLayout = new QVBoxLayout(TabSheet2);
  galleryLayout->setContentsMargins(0, 0, 0, 0);
  // The gallery is built on the list itself and on the thumbnails, so both have to be created
  // first. It has no rows of its own to fill here: ListImage adds to lv_address alone.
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
  // A quiet ground between the window's and the list's, dark under a dark theme.
  Viewer1->setBackgroundRole(QPalette::Mid);
  Viewer1->Viewport().SetLeft(50);
  Viewer1->Viewport().SetTop(50);
  Viewer1->setContextMenuPolicy(Qt::CustomContextMenu);
  panel1Layout->addWidget(Viewer1);
  Splitter1->addWidget(PageControl1);
  Splitter1->addWidget(Panel1);
  // The two add up to 539, the width the constructor gives the window. The splitter scales them to
  // the space it really has.
  Splitter1->setSizes({272, 267});
  panel2Layout->addWidget(Splitter1);
  // The splitter's panel takes the height that the fixed URL row and the status bars leave.
  column->addWidget(Panel2, 1);

  StatusBar3 = new TStatusBar("StatusBar3", 5, central);
  StatusBar1 = new TStatusBar("StatusBar1", 2, central);
  column->addWidget(StatusBar3);
  column->addWidget(StatusBar1);
  setCentralWidget(central);

  // Covers each way the current row can change: mouse, keys, StepImage, the show timer and Open
  // Folder. Clearing the list may send a null item, which the slot ignores.
  connect(lv_address, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) { lv_addressSelectItem(current); });
  connect(lv_address, &QTreeWidget::itemDoubleClicked, this, &Tmainform::lv_addressDblClick);
  // The window watches the list and the gallery for the Delete key, and Panel1 for a double click
  // on the ground round the viewer. eventFilter tells them apart by pointer.
  lv_address->installEventFilter(this);
  Panel1->installEventFilter(this);
  Viewer1->OnLoad = [this](TViewer&) { Viewer1Load(); };
  Viewer1->OnResize = [this](TViewer&) { Viewer1Resize(); };
  Viewer1->OnDoubleClick = [this](TViewer&) { Viewer1DblClick(); };
  // A scroll area reports the point in its viewport's coordinates, so it is mapped from the
  // viewport. Mapping from the list would put the menu too high by the header's height.
  connect(lv_address, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(lv_address->viewport()->mapToGlobal(at)); });
  connect(lv_gallery, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(lv_gallery->viewport()->mapToGlobal(at)); });
  connect(lv_gallery, &QAbstractItemView::doubleClicked, this, &Tmainform::lv_addressDblClick);
  lv_gallery->installEventFilter(this);
  connect(Viewer1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu2->popup(Viewer1->mapToGlobal(at)); });
}

// The harvest knows no widget: it reports through these callbacks, and the window decides where
// each text goes. Panel 0 of StatusBar1 takes the running messages, panel 1 the state, and
// StatusBar3 the five figures. They capture the window, which owns harvest_.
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
  harvest_.OnWorkingChanged = [this](bool working) { SetJobCommands(working); };
  harvest_.OnJobOver = [this] {
    // What robots.txt kept out, and pages that needed their scripts run and could not have
    // it: said once, when the last download has ended too (an image may be kept out then).
    std::string summary = harvest_.KeptOutSummary();
    if (const std::string render = harvest_.RenderSummary(); !render.empty()) {
      // The separator is put in only when there is text before it, so one summary alone stands
      // without a leading semicolon.
      summary += (summary.empty() ? "" : "; ") + render;
    }
    if (!summary.empty()) StatusBar1->SetText(0, Qt8(summary));
  };
  // A new job takes over the list. Forgetting the opened folder makes menu_openClick turn to the
  // job's folder again.
  harvest_.OnJobStarted = [this] {
    lv_address->clear();
    shownFolder_.clear();
  };
  harvest_.OnImageSaved = [this](const ImageFacts& image) { ListImage(image); };
  // What the folder held already is listed as if it had just been saved.
  harvest_.OnAlreadyThere = harvest_.OnImageSaved;
  // The count is that of the rows, so files that the folder held already are counted together with
  // the newly saved ones.
  harvest_.ListedImageCount = [this] {
    return static_cast<size_t>(lv_address->topLevelItemCount());
  };
}

// Adds one row, for a job's image or for a file of an opened folder. The file's path is kept at
// column 0 and its page at column 1, both under UserRole, and a search result's source under
// kResultPageRole. ItemPath relies on the first of these.
void Tmainform::ListImage(const ImageFacts& image) {
  const std::string name = std::filesystem::path(image.path).filename().string();
  auto* item = new QTreeWidgetItem(lv_address, {Qt8(name), Qt8(image.url)});
  // The visible text is only the file name, which does not say in which folder the file lies.
  item->setData(0, Qt::UserRole, Qt8(image.path));
  item->setData(1, Qt::UserRole, Qt8(image.page));
  const SearchResultInfo& result = image.result;
  if (!result.source.empty()) item->setData(1, TImageCommands::kResultPageRole, Qt8(result.source));
  // An image search's result tells whose it is and under which licence it may be used: as
  // plain text, whatever markup its fields hold.
  if (const QString about = ResultToolTip(result); !about.isEmpty()) {
    // The paragraph makes Qt take the text as rich text in every case, and the escaping then shows
    // a title such as "A & B" letter by letter. The white-space style keeps the line breaks
    // between title, creator and licence.
    const QString shown = "<p style='white-space:pre'>" + about.toHtmlEscaped() + "</p>";
    for (int column = 0; column < lv_address->columnCount(); ++column) {
      item->setToolTip(column, shown);
    }
  }
}

// Adding a job and opening a folder both replace the list, so neither is offered while a job fills
// it. Stop is their opposite.
void Tmainform::SetJobCommands(bool working) {
  // The tool buttons follow their actions.
  menu_add->setEnabled(!working);
  menu_stop->setEnabled(working);
  menu_openfolder->setEnabled(!working);
}

// Sets the starting state once every widget exists. bimagelist has to agree with the check mark
// BuildActions gave menu_imagelist, as the two are later changed together.
void Tmainform::FormCreate() {
  menu_stop->setEnabled(false);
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

// Shares the window's width among the status panels. With needs of 80, 100, 90, 120 and 70, total
// 460, and a width of 539, all five fit in one row: the spare 79 gives 79 / 5 = 15 to each, so the
// first four get 95, 115, 105 and 135, and the last gets the remaining 89.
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
  // Texts too wide for one row (a larger font) take two: three panels, then two.
  const int perRow = total <= width ? 5 : 3;
  StatusBar3->SetPanelsPerRow(perRow);
  for (int first = 0; first < 5; first += perRow) {
    // With three to a row the second row starts at panel 3, and min(3 + 3, 5) - 1 = 4 makes it end
    // at the last panel, two in all.
    const int last = std::min(first + perRow, 5) - 1;
    int rowTotal = 0;
    for (int panel = first; panel <= last; ++panel) rowTotal += needed[static_cast<size_t>(panel)];
    const int panels = last - first + 1;
    int given = 0;
    for (int panel = first; panel <= last; ++panel) {
      const int need = needed[static_cast<size_t>(panel)];
      // A row too wide even so is shrunk in proportion: a need of 120 in a row of 400 gets 90 when
      // the width is 300. This branch is taken only when rowTotal exceeds the width, so it never
      // divides by zero.
      const int share = width >= rowTotal
                            ? need + (width - rowTotal) / panels
                            : static_cast<int>(std::lround(1.0 * width * need / rowTotal));
      // The last panel takes what is left over instead of its share, so that rounding leaves
      // neither a gap nor an overlap and the row adds up to the width.
      StatusBar3->SetPanelWidth(panel, panel == last ? width - given : share);
      given += share;
    }
  }
  // The state text keeps a fixed width, and the messages, which vary in length, get the rest.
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
    // The braces end the dialog before the job starts. Its answer outlives it in services_.shared.
    Tfrmaddurl dialog(services_.shared, services_.prompter, store_, this, services_.endpoints);
    dialog.exec();
  }
  // Whether the job was accepted is read from the shared state, not from the dialog's exec()
  // result.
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

// For a program in /usr/bin the two candidates are /usr/bin/trawlhelp.htm and
// /usr/share/trawlix/trawlhelp.htm. The one beside the program wins when both exist, and it is
// also returned when neither does, so the result is never empty.
std::string HelpPagePath(const std::string& programFolder) {
  // Beside the program in a build folder; under share/ once installed (bin/../share/trawlix).
  std::string beside = programFolder + "/trawlhelp.htm";
  std::string installed =
      std::filesystem::path(programFolder).parent_path().string() + "/share/trawlix/trawlhelp.htm";
  // With an error code, exists() reports a folder it cannot read as false instead of throwing.
  std::error_code error;
  if (!std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error)) {
    return installed;
  }
  return beside;
}

void Tmainform::HomePage1Click() { services_.shell.Open(kHomePage); }

// Tells whether the window may close now. It may when there is no scan, when the scan is not
// working, or when its stop has been requested. Otherwise the user is asked, and even a yes
// refuses this close after calling Shutdown(); a later close is judged by the same test again.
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
  // Has to run while the window is still visible: KeepLayout asks whether the list pane is
  // visible, and in a hidden window it would not be, so an older width would be kept.
  KeepLayout();
  event->accept();
}

// The Delete key is acted on and then passed on, so the list and the gallery still see every key.
// The double click on Panel1 ends here.
bool Tmainform::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == lv_address || watched == lv_gallery) && event->type() == QEvent::KeyPress) {
    lv_addressKeyDown(*static_cast<QKeyEvent*>(event));
  } else if (watched == Panel1 && event->type() == QEvent::MouseButtonDblClick) {
    Panel1DblClick();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

// Gives the file behind a row, for the viewer, the commands and dragging alike. The item must not
// be null. Without a stored path, a row "a.jpg" of a job in /pics becomes /pics/a.jpg.
std::string Tmainform::ItemPath(const QTreeWidgetItem* item) const {
  // A row knows its file; one listed by other means is a file of the job's folder.
  const QString path = item->data(0, Qt::UserRole).toString();
  if (!path.isEmpty()) return Std8(path);
  return services_.shared.jobinfo.jobpath + "/" + item->text(0).toStdString();
}

void Tmainform::CentrePicture() {
  // A picture larger than the panel is shown fitted: it is centred by the size it is shown at.
  TViewport& viewport = Viewer1->Viewport();
  const int shownWidth = viewport.Stretch() ? viewport.Width() : picwidth;
  const int shownHeight = viewport.Stretch() ? viewport.Height() : picheight;
  // A picture 200 wide in a viewer 300 wide starts at 50. One 400 wide would start at -50, so the
  // lower bound of 0 keeps its left edge in view; the top works likewise.
  viewport.SetLeft(std::max(0, RoundHalfEven((Viewer1->width() - shownWidth) / 2.0)));
  viewport.SetTop(std::max(0, RoundHalfEven((Viewer1->height() - shownHeight) / 2.0)));
}

// Follows every change of the current row. Taking over showindex lets the timed show go on from a
// row the user picked.
void Tmainform::lv_addressSelectItem(QTreeWidgetItem* item) {
  if (item == nullptr) return;
  showindex = lv_address->indexOfTopLevelItem(item);
  // The file that is listed, blanks in its name and all.
  Viewer1->SetFileName(Qt8(ItemPath(item)));
  // Uses the size last noted in picwidth and picheight; Viewer1Load centres again once it has
  // noted the new picture's.
  CentrePicture();
}

void Tmainform::Viewer1Load() {
  picwidth = Viewer1->ImageWidth();
  picheight = Viewer1->ImageHeight();
  CentrePicture();  // the picture's size is known now
}

void Tmainform::Viewer1Resize() { CentrePicture(); }

void Tmainform::lv_addressKeyDown(const QKeyEvent& key) {
  if (key.key() != Qt::Key_Delete) return;
  // Shift+Delete passes the Trash by, as in a file manager.
  commands_->Delete(key.modifiers().testFlag(Qt::ShiftModifier) ? TImageCommands::Removal::ForGood
                                                                : TImageCommands::Removal::ToTrash);
}

// The folder is chosen in this order: the one opened with Open Folder, the job's, the stored save
// path, and the home folder when none is stored.
void Tmainform::menu_openClick() {
  if (!shownFolder_.empty()) {
    services_.shell.Open(shownFolder_);
    return;
  }
  const std::string folder = store_.SavePathToOpen().value_or(QDir::homePath().toStdString());
  const std::string& jobpath = services_.shared.jobinfo.jobpath;
  services_.shell.Open(jobpath.empty() ? folder : jobpath);
}

void Tmainform::menu_openfolderClick() {
  if (harvest_.Working()) return;  // the list is the running job's
  const std::string start = store_.SavePathToOpen().value_or(QDir::homePath().toStdString());
  const auto chosen = services_.prompter.ChooseFolder("Open Folder", start);
  if (!chosen) return;
  // The folder is read before anything is changed, so when that fails the old list and its folder
  // stay as they were.
  auto images = ListJobFolder(*chosen);
  if (!images) {
    services_.prompter.Message(Prompter::Kind::Warning, "Cannot open " + images.error());
    return;
  }
  // A running show would otherwise go on through the new rows from wherever the old list had
  // brought it.
  SetAutoShow(false);
  lv_address->clear();
  for (const ImageFacts& image : images.value()) ListImage(image);
  shownFolder_ = *chosen;
  showindex = 0;
  StatusBar1->SetText(0, Qt8(std::to_string(images.value().size()) + " images in " + *chosen));
  // Null for a folder without images: the list then stays empty and no row is chosen. Otherwise
  // making the first row current loads it in the viewer.
  if (QTreeWidgetItem* first = lv_address->topLevelItem(0)) {
    lv_address->setCurrentItem(first);
    first->setSelected(true);
  }
}

// Only flips the check mark; its toggled signal then runs SetAutoShow, which changes autoShow_ and
// the timer.
void Tmainform::cb_autoshowClick() { cb_autoshow->setChecked(!autoShow_); }

// The one place that changes autoShow_, the check mark and the timer, so the three agree whether
// the user clicks the box or Open Folder ends the show.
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

// The slider's ends give 550 ms at 0 and 50 ms at 500.
void Tmainform::RxSlider1Change() { showtimer.setInterval(550 - RxSlider1->value()); }

// Shows row showindex and moves on by one. With 3 rows it shows 0, 1 and 2, then rests with
// showindex at 3; when a fourth image is listed the count is 4 and row 3 is shown at the next
// tick.
void Tmainform::showtimerTimer() {
  if (!autoShow_) return;
  const int count = lv_address->topLevelItemCount();
  if (count == 0 || count == showindex) return;  // rests after the last item
  // Brings an index left over from a longer list back into range: 7 in a list of 3 becomes 1.
  showindex %= count;
  QTreeWidgetItem* item = lv_address->topLevelItem(showindex);
  lv_address->setCurrentItem(item);
  item->setSelected(true);
  // Has to come after setCurrentItem, whose signal sets showindex to the row just shown. Raised
  // before it, the step would be undone and the same row shown at each tick.
  ++showindex;
  QScrollBar* scroll = lv_address->verticalScrollBar();
  scroll->setValue(scroll->value() + 1);
}

void Tmainform::ShowImageList(bool shown) {
  // The width is noted only while the pane is visible, so hiding it a second time cannot overwrite
  // the width it should come back with.
  if (!shown && PageControl1->isVisible()) listWidth_ = Splitter1->sizes().front();
  Splitter1->setHandleWidth(shown ? 5 : 0);
  PageControl1->setVisible(shown);
  if (shown) {
    // The viewer gets what the list and the 5 pixel handle leave: 539 - 272 - 5 = 262. The lower
    // bound guards against a list width kept from a wider window.
    Splitter1->setSizes({listWidth_, std::max(Splitter1->width() - listWidth_ - 5, 0)});
  }
}

// Shows the window for the first time, maximised when no layout is stored. main calls it instead
// of show().
void Tmainform::ShowAsLastKept() {
  const std::optional<WindowLayout> layout = store_.LoadWindowLayout();
  if (!layout) {
    showMaximized();
    return;
  }
  resize(layout->width, layout->height);
  show();
  // The pane's width is set once the splitter has its size, so the viewer gets the rest.
  SettleLayout();
  listWidth_ = layout->listWidth;
  ShowImageList(bimagelist);
  // Maximised last, so that the stored size is the one the window returns to, and the one
  // KeepLayout finds in normalGeometry().
  if (layout->maximised) showMaximized();
}

// Stores the size the window has when it is neither maximised nor full screen, with the maximised
// state beside it. In full screen these come from what SetFullScreen saved, as the present size is
// the screen's. A hidden list pane is stored at the width it last had.
void Tmainform::KeepLayout() {
  // Full screen is no layout to start with: what leaving it gives back is.
  const bool full = FullScreen();
  const bool maximised = full ? savedState_.testFlag(Qt::WindowMaximized) : isMaximized();
  QSize size = full ? QSize(savedwidth, savedheight) : this->size();
  if (!full && maximised && normalGeometry().isValid()) size = normalGeometry().size();
  const int list = PageControl1->isVisible() ? Splitter1->sizes().front() : listWidth_;
  store_.WriteWindowLayout({size.width(), size.height(), list, maximised});
}

// Lays out at once instead of at the next turn of the event loop, so that widths read or set right
// after are real. The window's layout goes first, since it gives the central widget its size.
void Tmainform::SettleLayout() {
  QMainWindow::layout()->activate();
  centralWidget()->layout()->activate();
}

void Tmainform::changeEvent(QEvent* event) {
  // A palette change needs nothing here: every colour is a palette role, the tool icons
  // are drawn in the palette of the moment they are painted, and Qt repaints on it.
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::FontChange) FormResize();  // the texts' widths changed
}

void Tmainform::menu_imagelistClick() { SetImageListShown(!menu_imagelist->isChecked()); }

void Tmainform::tbtn_imagelistClick() { SetImageListShown(!bimagelist); }

// Everything that shows or hides the list comes through here, which keeps bimagelist and both
// check marks equal. Each mark's toggled signal leads back to this method, so both are silenced
// while they are set.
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

// The check mark is the only record of the mode. SetFullScreen makes a frameless window of the
// screen's size and never sets Qt's own full screen state, so isFullScreen() would not tell.
bool Tmainform::FullScreen() const { return menu_full->isChecked(); }

// Runs from the toggled signal of menu_full. Entering saves the state, limits and size that
// leaving puts back, and KeepLayout reads them too, so a value saved here has to be restored
// below.
void Tmainform::SetFullScreen(bool entering) {
  if (entering) {
    // The list pane comes back at the width it has now.
    if (PageControl1->isVisible()) listWidth_ = Splitter1->sizes().front();
    // Taken before the state is reset two steps on, or a maximised window would come back
    // unmaximised.
    savedState_ = windowState();
    savedMinimum_ = minimumSize();
    savedMaximum_ = maximumSize();
    setWindowState(Qt::WindowNoState);
    move(0, 0);
    savedwidth = width();
    savedheight = height();
    // The window's own limits are lifted, since a maximum smaller than the screen would cut the
    // resize short.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(screen()->geometry().size());
    // Hidden directly and not through SetImageListShown, so the check mark still tells on leaving
    // whether the list was shown.
    PageControl1->hide();
    Splitter1->setHandleWidth(0);
  }
  for (QWidget* bar : std::initializer_list<QWidget*>{Panel3, mainbar, StatusBar1, StatusBar3}) {
    bar->setVisible(!entering);
  }
  for (QAction* menu : menuBar()->actions()) menu->setVisible(!entering);
  // Outside full screen these keys go back to the list and the URL box.
  for (QShortcut* key : fullScreenOnlyKeys_) key->setEnabled(entering);
  setWindowFlag(Qt::FramelessWindowHint, entering);
  if (!entering) {
    // The former size and limits: the window stays resizable and can be maximised again.
    setMinimumSize(savedMinimum_);
    setMaximumSize(savedMaximum_);
    move(0, 0);
    resize(savedwidth, savedheight);
    // Comes after the resize, so that a window maximised again still has its former size to return
    // to.
    setWindowState(savedState_);
  }
  // Changing a window flag hides the window, so it has to be shown again in both directions.
  show();
  if (!entering) {
    // The list pane at its former width, once the splitter has its former size (the menu
    // bar, the tool bar and the status bars back in place).
    SettleLayout();
    ShowImageList(menu_imagelist->isChecked());
  }
}

void Tmainform::AboutCorvane1Click() {
  Tfrmabout about(services_.shell, this);
  about.exec();
}

}  // namespace trawlix
