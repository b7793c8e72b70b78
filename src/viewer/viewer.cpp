#include "viewer/viewer.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPixmap>
#include <cfenv>
#include <cmath>
#include <mutex>

#include "imaging/ani_reader.h"
#include "imaging/image_formats.h"
#include "imaging/picture_reader.h"

namespace trawlix {
namespace {

// What the viewer shows besides every image format this program downloads: Windows
// metafiles as still pictures, animated cursors as animations.
const QStringList kViewerOnlyStills = {".emf", ".wmf"};
constexpr char kAnimatedCursor[] = ".ani";

// The downloaded format an extension (".tiff") names; none for any other.
const ImageFormat* FormatOfExtension(const QString& extension) {
  if (extension.isEmpty()) return nullptr;
  return FormatByExtension(extension.mid(1).toStdString());
}

// Looks at the file name alone, so a dot in a folder name does not count. "Photo.TAR.GZ" gives
// ".gz", with the dot and in lower case.
QString Extension(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf('.');
  return dot < 0 ? QString() : name.mid(dot).toLower();
}

QLabel* MakePictureControl(QWidget* parent, const char* name) {
  auto* control = new QLabel(parent);
  control->setObjectName(name);
  control->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  control->setGeometry(0, 0, 200, 200);
  control->hide();
  return control;
}

}  // namespace

// nearbyint follows the thread's rounding mode, so the mode is set for the call and put back after
// it: 2.5 gives 2 and 3.5 gives 4.
int RoundHalfEven(double value) {
  const int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double rounded = std::nearbyint(value);
  std::fesetround(mode);
  return static_cast<int>(rounded);
}

// Equal values return before the callback, so fitting the same picture again causes no new layout.
void TViewport::Set(int& field, int value) {
  if (field == value) return;
  field = value;
  Changed();
}

void TViewport::SetStretch(bool value) {
  if (stretch_ == value) return;
  stretch_ = value;
  Changed();
}

void TViewport::Changed() {
  if (OnChange) OnChange();
}

void TController::Set(int& field, int value) {
  if (field == value) return;
  field = value;
  Changed();
}

void TController::SetShow(bool value) {
  if (show_ == value) return;
  show_ = value;
  Changed();
}

void TController::Changed() {
  if (OnChange) OnChange();
}

// Shared by the viewer and its workers. The mutex guards owner, which is null once the viewer is
// being destroyed.
struct TViewer::Link {
  std::mutex mutex;
  TViewer* owner = nullptr;
};

TViewer::TViewer(QWidget* parent) : QFrame(parent), link_(std::make_shared<Link>()) {
  link_->owner = this;
  // With one thread, decodes run one after another in the order they were started.
  decoder_.setMaxThreadCount(1);
  setObjectName("Viewer1");
  setFrameShape(QFrame::NoFrame);
  resize(200, 220);
  PictureImage = MakePictureControl(this, "PictureImage");
  AniImage = MakePictureControl(this, "AniImage");
  GifAnimator = MakePictureControl(this, "GifAnimator");
  connect(&aniTimer_, &QTimer::timeout, this, [this] {
    if (aniFrames_.empty()) return;
    // The first frame is already on show when the timer starts, so a tick advances before it
    // draws; three frames go 0, 1, 2, 0.
    aniFrame_ = (aniFrame_ + 1) % aniFrames_.size();
    AniImage->setPixmap(aniFrames_[aniFrame_]);
  });
  viewport_.OnChange = [this] { ApplyViewport(); };
  ApplyViewport();
}

TViewer::~TViewer() {
  aniTimer_.stop();
  {
    // The lock must be released before the wait below: a worker that has finished decoding needs
    // the same mutex to see that the owner is gone, and would otherwise never end.
    const std::lock_guard lock(link_->mutex);
    link_->owner = nullptr;
  }
  decoder_.clear();
  decoder_.waitForDone();
}

void TViewer::HideAll() {
  AniImage->hide();
  PictureImage->hide();
  GifAnimator->hide();
}

void TViewer::ApplyViewport() {
  const QRect bounds(viewport_.Left(), viewport_.Top(), viewport_.Width(), viewport_.Height());
  // All three labels share one rectangle, so whichever is shown next is already in place. Cursor
  // frames are left unscaled.
  for (QLabel* control : {PictureImage, AniImage, GifAnimator}) control->setGeometry(bounds);
  PictureImage->setScaledContents(viewport_.Stretch());
  GifAnimator->setScaledContents(viewport_.Stretch());
}

void TViewer::SetFileName(const QString& fileName) {
  if (fileName.isEmpty()) {
    HideAll();
    return;
  }
  if (fileName.compare(fileName_, Qt::CaseInsensitive) == 0) return;
  if (!QFileInfo(fileName).isFile()) return;
  const QString extension = Extension(fileName);
  // A name without an extension is taken, and shows nothing.
  if (!extension.isEmpty() && FormatOfExtension(extension) == nullptr &&
      !kViewerOnlyStills.contains(extension) && extension != kAnimatedCursor) {
    return;
  }
  fileName_ = fileName;
  LoadFile();
}

void TViewer::ShowOnTop(QLabel* control) {
  control->show();
  control->raise();
}

void TViewer::StartStill(const QString& extension) {
  // A large picture takes a while to decode: the window goes on meanwhile.
  const uint64_t number = ++loadNumber_;
  loading_ = true;
  // The task takes copies of the name and number, because the viewer's own fields may change while
  // it decodes.
  decoder_.start([link = link_, number, fileName = fileName_, extension] {
    QImage image = DecodeStill(fileName, extension);
    // Held from the owner check until the call is posted, so the destructor cannot pass its own
    // lock in between.
    const std::lock_guard lock(link->mutex);
    if (link->owner == nullptr) return;
    QMetaObject::invokeMethod(
        link->owner,
        [owner = link->owner, number, image = std::move(image)] {
          // Compared on the GUI thread, where loadNumber_ is also changed, so it needs no lock. If
          // load 2 starts while 1 is decoding, the picture of 1 arrives with a stale number and is
          // dropped.
          if (number == owner->loadNumber_) owner->ShowStill(image);
        },
        Qt::QueuedConnection);
  });
}

void TViewer::ShowStill(const QImage& image) {
  loading_ = false;
  // A file that cannot be read leaves the panel empty; the natural size stays.
  if (!image.isNull()) {
    PictureImage->setPixmap(QPixmap::fromImage(image));
    imageWidth_ = image.width();
    imageHeight_ = image.height();
    Resize();
    ShowOnTop(PictureImage);
  }
  if (OnLoad) OnLoad(*this);
}

// The new movie must prove valid and decode its first frame before it replaces the old one; the
// size for the fit comes from that frame.
bool TViewer::LoadGif() {
  auto* movie = new QMovie(fileName_, "gif", this);
  if (!movie->isValid() || !movie->jumpToFrame(0)) {
    delete movie;
    return false;
  }
  // The label lets go of the old movie before it is deleted.
  GifAnimator->setMovie(nullptr);
  delete movie_;
  movie_ = movie;
  GifAnimator->setMovie(movie_);
  const QSize size = movie_->currentImage().size();
  imageWidth_ = size.width();
  imageHeight_ = size.height();
  Resize();
  ShowOnTop(GifAnimator);
  movie_->start();  // animation on after showing
  return true;
}

bool TViewer::LoadAnimatedCursor() {
  aniTimer_.stop();
  const auto cursor = ReadAnimatedCursor(fileName_);
  if (!cursor) return false;
  aniFrames_.clear();
  for (const QImage& frame : cursor->frames) aniFrames_.push_back(QPixmap::fromImage(frame));
  aniFrame_ = 0;
  AniImage->setPixmap(aniFrames_.front());
  // One jiffy gives 1000 / 60 = 16 ms; the lower bound keeps the timer from running without a
  // pause.
  aniTimer_.start(std::max(cursor->FrameIntervalMs(), 1));
  ShowOnTop(AniImage);
  return true;
}

void TViewer::LoadFile() {
  const QString extension = Extension(fileName_);
  const ImageFormat* format = FormatOfExtension(extension);
  if (extension == kAnimatedCursor || (format != nullptr && format->type == ImageType::Gif)) {
    mediaKind_ = kAnimation;  // QMovie plays a GIF frame by frame
  } else if (format != nullptr || kViewerOnlyStills.contains(extension)) {
    mediaKind_ = kStill;
  } else {
    mediaKind_ = kNothing;
  }
  if (OnMediaTypeChange) OnMediaTypeChange(*this);
  // Done for every kind of file, so a late still cannot cover a GIF or cursor loaded after it.
  ++loadNumber_;  // a still picture still decoding is not shown any more
  loading_ = false;
  if (mediaKind_ != kNothing) {
    HideAll();
    if (movie_ != nullptr) movie_->stop();
    aniTimer_.stop();
    // A file that cannot be read leaves the panel empty; the natural size stays.
    if (mediaKind_ == kStill) {
      StartStill(extension);
      return;  // its load event comes with the picture
    } else if (format != nullptr && format->type == ImageType::Gif) {
      LoadGif();
    } else {
      LoadAnimatedCursor();
    }
  }
  if (OnLoad) OnLoad(*this);
}

void TViewer::Resize() {
  if (OnResize) OnResize(*this);
  if (mediaKind_ == kStill || mediaKind_ == kAnimation) {
    const int panelWidth = width();
    const int panelHeight = height();
    if (imageWidth_ <= panelWidth && imageHeight_ <= panelHeight) {
      // Before a first picture has loaded the natural size is 0 x 0, and the viewport keeps the
      // values it has.
      if (imageWidth_ != 0 || imageHeight_ != 0) {
        viewport_.SetHeight(imageHeight_);
        viewport_.SetWidth(imageWidth_);
        viewport_.SetStretch(false);
      }
    } else {
      viewport_.SetStretch(true);
      // A zero height would divide by zero; the infinite ratio sends it to the landscape branch
      // instead.
      const double ratio =
          imageHeight_ > 0 ? static_cast<double>(imageWidth_) / imageHeight_ : HUGE_VAL;
      if (ratio > 1) {
        viewport_.SetWidth(panelWidth);
        // A picture of 400 x 200 in a panel of 200 x 220 has ratio 2 and becomes 200 x 100. One of
        // 200 x 440 has a ratio below 1 and becomes 100 x 220.
        viewport_.SetHeight(RoundHalfEven(panelWidth / ratio));
      } else if (ratio < 1) {
        viewport_.SetHeight(panelHeight);
        viewport_.SetWidth(RoundHalfEven(panelHeight * ratio));
      } else {
        // A square picture fits the smaller side of the panel.
        const int side = std::min(panelWidth, panelHeight);
        viewport_.SetWidth(side);
        viewport_.SetHeight(side);
      }
    }
  }
  // Lays out the labels even when no setter saw a new value, or when the owner has put its own
  // callback on the viewport.
  ApplyViewport();
}

void TViewer::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  Resize();
}

void TViewer::mouseDoubleClickEvent(QMouseEvent* event) {
  if (OnDoubleClick) OnDoubleClick(*this);
  event->accept();
}

}  // namespace trawlix
