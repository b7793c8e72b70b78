/*
 * Shows the harvested images as a list and as a gallery of thumbnails over the same rows.
 * TGalleryRows cuts the list's model down to one column, and TGallery mirrors selection and
 * current row both ways, with syncing_ stopping the echo. TThumbnailDelegate asks for a thumbnail
 * only when its cell is painted, and OnReady repaints the view when one is made. Rows can be
 * dragged out as files, and TPaneSplitter shares out a change of width between its two panes.
 */
#include "app/image_views.h"

#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QResizeEvent>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <vector>

namespace trawlix {

TImageList::TImageList(QWidget* parent) : QTreeWidget(parent) {
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setDefaultDropAction(Qt::CopyAction);
}

// Drags offer file addresses only, not Qt's own item format.
QStringList TImageList::mimeTypes() const { return {"text/uri-list"}; }

QMimeData* TImageList::mimeData(const QList<QTreeWidgetItem*>& items) const {
  QList<QUrl> files;
  for (const QTreeWidgetItem* item : items) {
    const QString path = PathOf ? PathOf(item) : item->text(0);
    // A row whose file is not on the disk is left out of the drag, while the others still go.
    if (QFileInfo(path).isFile()) files << QUrl::fromLocalFile(path);
  }
  // Qt starts no drag when it gets no data.
  if (files.isEmpty()) return nullptr;
  auto* data = new QMimeData;
  data->setUrls(files);
  return data;
}

// One column at the top and none below: the gallery is a flat list.
int TGalleryRows::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

QModelIndex TGalleryRows::mapFromSource(const QModelIndex& source) const {
  // Any cell of a row is that row's thumbnail.
  if (!source.isValid() || sourceModel() == nullptr) return {};
  // A change in a later column would map outside the gallery's single column, so the index is
  // moved to column 0 first.
  return QIdentityProxyModel::mapFromSource(sourceModel()->index(source.row(), 0));
}

TGallery::TGallery(TImageList& list, TThumbnails& thumbnails, QWidget* parent)
    : QListView(parent), list_(list) {
  auto* rows = new TGalleryRows(this);
  rows->setSourceModel(list.model());
  // setModel also creates the gallery's selection model, so the connections to it have to come
  // after this line.
  setModel(rows);
  connect(list.selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { TakeListSelection(); });
  connect(list.selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { TakeListSelection(); });
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { GiveListSelection(); });
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { GiveListSelection(); });
  setViewMode(QListView::IconMode);
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  setUniformItemSizes(true);
  // Copied once; a later change of the list's mode is not followed.
  setSelectionMode(list.selectionMode());
  setSpacing(4);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setItemDelegate(new TThumbnailDelegate(
      thumbnails,
      [&list](const QModelIndex& index) {
        // Gallery rows and top-level items share their numbers. The list is held by reference and
        // has to outlive the delegate.
        const QTreeWidgetItem* item = list.topLevelItem(index.row());
        return item != nullptr && list.PathOf ? list.PathOf(item) : QString();
      },
      this));
  // A thumbnail made repaints the cells on the screen; those off it wait for their paint.
  thumbnails.OnReady = [this](const QString&) { viewport()->update(); };
}

namespace {

// The rows an index list touches, each once, in order.
std::vector<int> RowsOf(const QModelIndexList& indexes) {
  std::vector<int> rows;
  rows.reserve(static_cast<size_t>(indexes.size()));
  for (const QModelIndex& index : indexes) rows.push_back(index.row());
  // A selected row comes back once for each selected column: 4, 4, 4, 2, 2, 2 becomes 2, 4.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

// The rows as a selection of the model's first column, one range for each run.
QItemSelection SelectionOfRows(const QAbstractItemModel& model, const std::vector<int>& rows) {
  QItemSelection selection;
  for (size_t i = 0; i < rows.size();) {
    // Rows 2, 3, 4, 7 give the ranges 2 to 4 and 7 to 7, so a select-all is one range instead of
    // one for each row.
    size_t last = i;
    while (last + 1 < rows.size() && rows[last + 1] == rows[last] + 1) ++last;
    selection.select(model.index(rows[i], 0), model.index(rows[last], 0));
    i = last + 1;
  }
  return selection;
}

}  // namespace

void TGallery::TakeListSelection() {
  if (syncing_) return;
  // The calls below fire the gallery's own signals, which lead to GiveListSelection; the flag
  // makes it return at once.
  syncing_ = true;
  QItemSelectionModel& from = *list_.selectionModel();
  selectionModel()->select(SelectionOfRows(*model(), RowsOf(from.selectedIndexes())),
                           QItemSelectionModel::ClearAndSelect);
  const QModelIndex current = from.currentIndex();
  // NoUpdate moves only the current row and leaves the selection just made as it is.
  selectionModel()->setCurrentIndex(
      current.isValid() ? model()->index(current.row(), 0) : QModelIndex(),
      QItemSelectionModel::NoUpdate);
  syncing_ = false;
}

void TGallery::GiveListSelection() {
  if (syncing_) return;
  syncing_ = true;
  QItemSelectionModel& to = *list_.selectionModel();
  const QModelIndex current = selectionModel()->currentIndex();
  // The current row first, as the list's own click makes it: the viewer follows it.
  to.setCurrentIndex(current.isValid() ? list_.model()->index(current.row(), 0) : QModelIndex(),
                     QItemSelectionModel::NoUpdate);
  // The ranges cover only the first column; the Rows flag widens them to whole rows, as a click in
  // the list would.
  to.select(SelectionOfRows(*list_.model(), RowsOf(selectionModel()->selectedIndexes())),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  syncing_ = false;
}

void TPaneSplitter::resizeEvent(QResizeEvent* event) {
  // Read before the base class spreads the new width, which would change them.
  const QList<int> before = sizes();
  QSplitter::resizeEvent(event);
  // A hidden first pane, or a first resize with no earlier width, is left to Qt's own layout.
  if (count() != 2 || !widget(0)->isVisible() || event->oldSize().width() <= 0) return;
  const int grown = event->size().width() - event->oldSize().width();
  // If the pane is not as wide as the remembered value rounds to, the handle was moved or this is
  // the first resize, and counting starts again from the real width.
  if (paneExact_ < 0 || std::lround(paneExact_) != before.front()) paneExact_ = before.front();
  // The first pane takes a third of the change, and the fraction is kept between events. Growing
  // from 200 by one pixel three times gives 200.33, 200.67 and 201, shown as 200, 201 and 201;
  // rounding each third alone would never move the pane.
  paneExact_ = std::max(0.0, paneExact_ + grown / 3.0);
  const int pane = std::min(static_cast<int>(std::lround(paneExact_)),
                            std::max(0, event->size().width() - handleWidth()));
  setSizes({pane, std::max(0, event->size().width() - handleWidth() - pane)});
}

TThumbnailDelegate::TThumbnailDelegate(TThumbnails& thumbnails,
                                       std::function<QString(const QModelIndex&)> pathOf,
                                       QObject* parent)
    : QStyledItemDelegate(parent), thumbnails_(thumbnails), pathOf_(std::move(pathOf)) {}

QSize TThumbnailDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  const int side = thumbnails_.Side();
  // Has to fit what paint lays out. For side 100 and a font 16 high the cell is 112 by 130: the
  // frame starts 4 down, the caption takes rows 107 to 122, and 7 are left below.
  return {side + 12, side + option.fontMetrics.height() + 14};
}

void TThumbnailDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  painter->save();
  if (cell.state & QStyle::State_Selected) {
    painter->fillRect(cell.rect, cell.palette.highlight());
  }
  const int side = thumbnails_.Side();
  const QRect frame(cell.rect.x() + (cell.rect.width() - side) / 2, cell.rect.y() + 4, side, side);
  // Only what is painted is asked for: the first screen comes first.
  const QPixmap thumbnail = thumbnails_.Find(pathOf_(index));
  if (thumbnail.isNull()) {
    painter->setPen(cell.palette.mid().color());
    // Stands in until the thumbnail is there: a square half the side wide, in the middle of the
    // frame.
    painter->drawRect(frame.adjusted(side / 4, side / 4, -side / 4, -side / 4));
  } else {
    // On a scaled screen a pixmap has more pixels than the space it takes: 200 pixels at ratio 2
    // cover 100. Centring by the raw size would shift it.
    const QSize size = thumbnail.deviceIndependentSize().toSize();
    painter->drawPixmap(frame.x() + (side - size.width()) / 2,
                        frame.y() + (side - size.height()) / 2, thumbnail);
  }
  const QRect caption(cell.rect.x() + 2, frame.bottom() + 4, cell.rect.width() - 4,
                      cell.fontMetrics.height());
  painter->setPen(cell.state & QStyle::State_Selected ? cell.palette.highlightedText().color()
                                                      : cell.palette.text().color());
  // Cutting in the middle keeps the start of a long name and its extension.
  painter->drawText(caption, Qt::AlignHCenter | Qt::AlignVCenter,
                    cell.fontMetrics.elidedText(cell.text, Qt::ElideMiddle, caption.width()));
  // The view uses the same painter for the next cell, so the pens set here must not stay.
  painter->restore();
}

}  // namespace trawlix
