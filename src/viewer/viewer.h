#pragma once

#include <QFrame>
#include <QImage>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QMovie;

namespace trawlix {

// Left, top, width and height of the viewer's picture controls, and whether the
// picture is stretched to them. A setter that changes a value raises Changed.
class TViewport {
 public:
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Stretch() const { return stretch_; }
  void SetLeft(int value) { Set(left_, value); }
  void SetTop(int value) { Set(top_, value); }
  void SetWidth(int value) { Set(width_, value); }
  void SetHeight(int value) { Set(height_, value); }
  void SetStretch(bool value);

  std::function<void()> OnChange;

 private:
  void Set(int& field, int value);
  void Changed();

  int left_ = 50;
  int top_ = 0;
  int width_ = 200;
  int height_ = 200;
  bool stretch_ = false;
};

// Settings kept for the owner; they do not change the display.
class TController {
 public:
  bool Show() const { return show_; }
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetShow(bool value);
  void SetLeft(int value) { Set(left_, value); }
  void SetTop(int value) { Set(top_, value); }
  void SetWidth(int value) { Set(width_, value); }
  void SetHeight(int value) { Set(height_, value); }

  std::function<void()> OnChange;

 private:
  void Set(int& field, int value);
  void Changed();

  bool show_ = true;
  int left_ = 0;
  int top_ = 0;
  int width_ = 40;
  int height_ = 20;
};

// A panel that shows one picture file: a still picture, a GIF animation or an animated
// cursor, fitted to the panel: at its natural size when it fits, else scaled down to the
// panel's width (landscape) or height (portrait), keeping its aspect.
class TViewer : public QFrame {
 public:
  enum : uint8_t { kNothing = 0, kStill = 1, kAnimation = 2 };

  explicit TViewer(QWidget* parent = nullptr);
  ~TViewer() override;

  // Loads the file by its extension; an empty name hides everything. The same name in
  // other letter case, a missing file or a refused extension change nothing. A still
  // picture is decoded on a worker thread: its resize and load events come when it is done.
  void SetFileName(const QString& fileName);
  // A still picture is being decoded.
  bool Loading() const { return loading_; }
  const QString& FileName() const { return fileName_; }
  uint8_t MediaKind() const { return mediaKind_; }
  int ImageWidth() const { return imageWidth_; }
  int ImageHeight() const { return imageHeight_; }
  TViewport& Viewport() { return viewport_; }
  TController& Controller() { return controller_; }

  void HideAll();
  void ApplyViewport();
  // The owner's resize event, then the fit.
  void Resize();

  // Raised at the end of every load attempt.
  std::function<void(TViewer& sender)> OnLoad;
  // Raised when a load attempt has set MediaKind.
  std::function<void(TViewer& sender)> OnMediaTypeChange;
  // The owner's resize event, raised before the fit.
  std::function<void(TViewer& sender)> OnResize;
  std::function<void(TViewer& sender)> OnDoubleClick;

  QLabel* PictureImage;
  QLabel* AniImage;
  QLabel* GifAnimator;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void LoadFile();
  void StartStill(const QString& extension);
  void ShowStill(const QImage& image);
  bool LoadGif();
  bool LoadAnimatedCursor();
  void ShowOnTop(QLabel* control);

  uint8_t mediaKind_ = kNothing;
  QString fileName_;
  int imageWidth_ = 0;
  int imageHeight_ = 0;
  TViewport viewport_;
  TController controller_;
  QMovie* movie_ = nullptr;
  QTimer aniTimer_;
  std::vector<QPixmap> aniFrames_;
  size_t aniFrame_ = 0;
  // The decoder posts its picture through this while the viewer lives.
  struct Link;
  std::shared_ptr<Link> link_;
  QThreadPool decoder_;
  uint64_t loadNumber_ = 0;  // a decode that is not the latest is dropped
  bool loading_ = false;
};

// Rounds to the nearest integer, halves to the even neighbour.
int RoundHalfEven(double value);

}  // namespace trawlix
