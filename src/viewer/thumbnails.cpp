#include "viewer/thumbnails.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <mutex>

#include "imaging/picture_reader.h"

namespace trawlix {

// The workers post their pictures through this while the object lives; the destructor
// cuts it under the lock, so no worker posts to an object that is gone.
struct TThumbnails::Link {
  std::mutex mutex;
  TThumbnails* owner = nullptr;
};

namespace {

// Thumbnails kept; past it the oldest paint asks for them again.
constexpr int kMaxKept = 4000;

}  // namespace

TThumbnails::TThumbnails(int side, QObject* parent)
    : QObject(parent), side_(side), link_(std::make_shared<Link>()) {
  link_->owner = this;
  // Thumbnails share the machine with the harvest's transport thread and the window.
  workers_.setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
}

TThumbnails::~TThumbnails() {
  {
    const std::lock_guard lock(link_->mutex);
    link_->owner = nullptr;
  }
  workers_.clear();
  workers_.waitForDone();
}

void TThumbnails::WaitForWorkers() { workers_.waitForDone(); }

QPixmap TThumbnails::Find(const QString& path) {
  if (const auto found = made_.constFind(path); found != made_.constEnd()) return *found;
  if (pending_.contains(path) || failed_.contains(path)) return {};
  pending_.insert(path);
  workers_.start([link = link_, path, side = side_] {
    QImage image = ReadThumbnail(path, side);
    const std::lock_guard lock(link->mutex);
    if (link->owner == nullptr) return;
    QMetaObject::invokeMethod(
        link->owner, [owner = link->owner, path, image] { owner->Store(path, image); },
        Qt::QueuedConnection);
  });
  return {};
}

void TThumbnails::Store(const QString& path, const QImage& image) {
  pending_.remove(path);
  if (image.isNull()) {
    failed_.insert(path);
  } else {
    if (made_.size() >= kMaxKept) made_.clear();
    made_.insert(path, QPixmap::fromImage(image));
  }
  if (OnReady) OnReady(path);
}

}  // namespace trawlix
