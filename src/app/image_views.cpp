#include "app/image_views.h"

#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QResizeEvent>
#include <QUrl>
#include <cmath>

namespace trawlix {

TImageList::TImageList(QWidget* parent) : QTreeWidget(parent) {
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setDefaultDropAction(Qt::CopyAction);
}

QStringList TImageList::mimeTypes() const { return {"text/uri-list"}; }

QMimeData* TImageList::mimeData(const QList<QTreeWidgetItem*>& items) const {
  QList<QUrl> files;
  for (const QTreeWidgetItem* item : items) {
    const QString path = PathOf ? PathOf(item) : item->text(0);
    if (QFileInfo(path).isFile()) files << QUrl::fromLocalFile(path);
  }
  if (files.isEmpty()) return nullptr;
  auto* data = new QMimeData;
  data->setUrls(files);
  return data;
}

TGallery::TGallery(TImageList& list, TThumbnails& thumbnails, QWidget* parent) : QListView(parent) {
  setModel(list.model());
  QItemSelectionModel* own = selectionModel();
  setSelectionModel(list.selectionModel());
  delete own;
  setViewMode(QListView::IconMode);
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  setUniformItemSizes(true);
  setSelectionMode(list.selectionMode());
  setSpacing(4);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setItemDelegate(new TThumbnailDelegate(
      thumbnails,
      [&list](const QModelIndex& index) {
        const QTreeWidgetItem* item = list.topLevelItem(index.row());
        return item != nullptr && list.PathOf ? list.PathOf(item) : QString();
      },
      this));
  // A thumbnail made repaints the cells on the screen; those off it wait for their paint.
  thumbnails.OnReady = [this](const QString&) { viewport()->update(); };
}

QItemSelectionModel::SelectionFlags TGallery::selectionCommand(const QModelIndex& index,
                                                               const QEvent* event) const {
  const QItemSelectionModel::SelectionFlags command = QListView::selectionCommand(index, event);
  if (command == QItemSelectionModel::NoUpdate) return command;
  return command | QItemSelectionModel::Rows;
}

void TPaneSplitter::resizeEvent(QResizeEvent* event) {
  const QList<int> before = sizes();
  QSplitter::resizeEvent(event);
  if (count() != 2 || !widget(0)->isVisible() || event->oldSize().width() <= 0) return;
  const int grown = event->size().width() - event->oldSize().width();
  if (paneExact_ < 0 || std::lround(paneExact_) != before.front()) paneExact_ = before.front();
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
    painter->drawRect(frame.adjusted(side / 4, side / 4, -side / 4, -side / 4));
  } else {
    const QSize size = thumbnail.deviceIndependentSize().toSize();
    painter->drawPixmap(frame.x() + (side - size.width()) / 2,
                        frame.y() + (side - size.height()) / 2, thumbnail);
  }
  const QRect caption(cell.rect.x() + 2, frame.bottom() + 4, cell.rect.width() - 4,
                      cell.fontMetrics.height());
  painter->setPen(cell.state & QStyle::State_Selected ? cell.palette.highlightedText().color()
                                                      : cell.palette.text().color());
  painter->drawText(caption, Qt::AlignHCenter | Qt::AlignVCenter,
                    cell.fontMetrics.elidedText(cell.text, Qt::ElideMiddle, caption.width()));
  painter->restore();
}

}  // namespace trawlix
