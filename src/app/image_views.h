#pragma once

#include <QListView>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <functional>

#include "viewer/thumbnails.h"

namespace trawlix {

// The report list of the job's images. Dragged out (one row or several), it hands over the
// files as file URLs, as a file manager expects.
class TImageList : public QTreeWidget {
 public:
  explicit TImageList(QWidget* parent = nullptr);

  // The file a row stands for.
  std::function<QString(const QTreeWidgetItem* item)> PathOf;

 protected:
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
};

// The gallery: the same rows as thumbnails in a grid. It shows the list's own model and
// shares its selection, so selecting in one selects in the other, and dragging out goes
// through the list's file URLs.
class TGallery : public QListView {
 public:
  TGallery(TImageList& list, TThumbnails& thumbnails, QWidget* parent = nullptr);
};

// Paints one gallery cell: the thumbnail (a frame while it is made) over the file name.
class TThumbnailDelegate : public QStyledItemDelegate {
 public:
  TThumbnailDelegate(TThumbnails& thumbnails, std::function<QString(const QModelIndex&)> pathOf,
                     QObject* parent);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  TThumbnails& thumbnails_;
  std::function<QString(const QModelIndex&)> pathOf_;
};

}  // namespace trawlix
