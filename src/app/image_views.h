#pragma once

#include <QIdentityProxyModel>
#include <QListView>
#include <QSplitter>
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

 private:
  // A thumbnail stands for its whole row: selecting it selects the row in the list (every
  // column), so the list shows it and tells accessibility tools; the list's selection and
  // current row show here.
  void TakeListSelection();
  void GiveListSelection();

  TImageList& list_;
  bool syncing_ = false;  // a change handed over is not handed back
};

// The list's rows with their first column alone: to the gallery and to accessibility tools
// a thumbnail is one cell, not one for each of the list's columns.
class TGalleryRows : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex mapFromSource(const QModelIndex& source) const override;
};

// The splitter between the list pane and the viewer: as the window grows or shrinks, the
// pane gets a third of the change and the viewer the rest, so a wider window shows more
// thumbnails beside each other while the picture keeps the larger part. The user's drag
// moves the split as usual.
class TPaneSplitter : public QSplitter {
 public:
  using QSplitter::QSplitter;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  double paneExact_ = -1;  // the pane's width before rounding, so steps add up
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
