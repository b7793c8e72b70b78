#pragma once

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <memory>

namespace trawlix {

// Small pictures of image files, made on worker threads and kept for the next paint. The
// GUI thread asks for a file's thumbnail; until it is made the answer is empty and OnReady
// says when to ask again.
class TThumbnails : public QObject {
 public:
  explicit TThumbnails(int side, QObject* parent = nullptr);
  ~TThumbnails() override;

  // The thumbnail of a file, or a null pixmap while it is being made (or cannot be made).
  QPixmap Find(const QString& path);
  int Side() const { return side_; }
  // Waits for the thumbnails under way (tests and benchmarks).
  void WaitForWorkers();
  size_t Pending() const { return static_cast<size_t>(pending_.size()); }

  std::function<void(const QString& path)> OnReady;

 private:
  struct Link;  // what the workers hold of this object
  void Store(const QString& path, const QImage& image);

  int side_;
  QThreadPool workers_;
  std::shared_ptr<Link> link_;
  QHash<QString, QPixmap> made_;
  QSet<QString> pending_;
  QSet<QString> failed_;
};

}  // namespace trawlix
