// The window's responsiveness, on Qt's offscreen platform:
//   1. The gallery of a job folder of 2,000 images of 50 kB to 5 MB (40 distinct JPEG photos,
//      hard-linked under 2,000 names, so that each name is decoded on its own): the time
//      until the first screen of thumbnails is shown, the time until every thumbnail has
//      been shown (scrolling a screen at a time once the one on view is complete), and the
//      longest time the event loop was blocked meanwhile.
//   2. The main window harvesting a loopback site of 2,000 pages and 5,000 images: the
//      longest time its event loop was blocked, and the 99th percentile.
// The event loop is probed by a 1 ms timer: a gap between two of its ticks is a time the loop
// could not run. Aim: no gap over 50 ms.
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/image_views.h"
#include "app/mainform.h"
#include "support/fake_prompter.h"
#include "support/http_env.h"
#include "support/loopback_server.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"
#include "viewer/thumbnails.h"

namespace {

using trawlix::testing::LoopbackServer;
using trawlix::testing::Route;
using trawlix::testing::TempDir;

// Gaps between the ticks of a 1 ms timer on the event loop.
class LoopProbe {
 public:
  LoopProbe() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      if (last_ > 0) gapsUs_.push_back((now - last_) / 1000);
      last_ = now;
    });
    clock_.start();
    timer_.start(1);
  }
  double MaxMs() const {
    return gapsUs_.empty() ? 0 : *std::max_element(gapsUs_.begin(), gapsUs_.end()) / 1000.0;
  }
  double PercentileMs(double p) {
    if (gapsUs_.empty()) return 0;
    std::sort(gapsUs_.begin(), gapsUs_.end());
    return gapsUs_[static_cast<size_t>(p * (gapsUs_.size() - 1))] / 1000.0;
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  std::vector<qint64> gapsUs_;
};

void RunFor(const std::function<bool()>& done, int ms) {
  const QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A photo-like JPEG of about `bytes`: smooth colour with grain, at a size that gives it.
void WritePhoto(const std::string& path, size_t bytes, std::mt19937& random) {
  const double pixels = static_cast<double>(bytes) / 0.63;  // about 0.63 bytes a pixel at q92
  const int width = std::max(160, static_cast<int>(std::sqrt(pixels * 4 / 3)));
  const int height = width * 3 / 4;
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int grain = static_cast<int>(random() % 48);
      line[x] = qRgb((x * 255 / width + grain) % 256, (y * 255 / height + grain) % 256,
                     (128 + grain) % 256);
    }
  }
  image.save(QString::fromStdString(path), "JPEG", 92);
}

void GalleryOfAFolder() {
  TempDir dir;
  std::mt19937 random(11);
  std::vector<std::string> photos;
  size_t distinctBytes = 0, smallest = SIZE_MAX, largest = 0;
  for (int i = 0; i < 40; ++i) {
    // From 50 kB to 5 MB, evenly on a log scale.
    const size_t bytes = static_cast<size_t>(50'000 * std::pow(100.0, i / 39.0));
    photos.push_back(dir.File("photo" + std::to_string(i) + ".jpg"));
    WritePhoto(photos.back(), bytes, random);
    const size_t size = std::filesystem::file_size(photos.back());
    distinctBytes += size;
    smallest = std::min(smallest, size);
    largest = std::max(largest, size);
  }
  std::filesystem::create_directories(dir.File("job"));
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) {
    names.push_back(std::to_string(i) + ".jpg");
    std::filesystem::create_hard_link(photos[static_cast<size_t>(i) % photos.size()],
                                      dir.File("job/" + names.back()));
  }

  trawlix::TImageList list;
  list.setHeaderLabels({"Image", "Url"});
  list.PathOf = [&](const QTreeWidgetItem* item) {
    return QString::fromStdString(dir.File("job/")) + item->text(0);
  };
  trawlix::TThumbnails thumbnails(96);
  trawlix::TGallery gallery(list, thumbnails);
  gallery.resize(620, 560);
  gallery.show();
  const auto screenDone = [&] {
    const QRect view = gallery.viewport()->rect();
    for (int row = 0; row < list.topLevelItemCount(); ++row) {
      const QModelIndex index = gallery.model()->index(row, 0);
      if (!gallery.visualRect(index).intersects(view)) continue;
      if (thumbnails.Find(list.PathOf(list.topLevelItem(row))).isNull()) return false;
    }
    return true;
  };

  LoopProbe probe;
  QElapsedTimer clock;
  clock.start();
  // Listed a hundred at a time, as the folder is read.
  for (size_t at = 0; at < names.size(); at += 100) {
    for (size_t i = at; i < std::min(names.size(), at + 100); ++i) {
      new QTreeWidgetItem(&list, {QString::fromStdString(names[i]), "http://h/"});
    }
    QApplication::processEvents();
  }
  RunFor(screenDone, 60000);
  const double firstScreen = clock.elapsed() / 1000.0;
  QScrollBar* scroll = gallery.verticalScrollBar();
  while (true) {
    RunFor(screenDone, 60000);
    if (scroll->value() >= scroll->maximum()) break;
    scroll->setValue(scroll->value() + scroll->pageStep());
  }
  const double all = clock.elapsed() / 1000.0;
  std::printf("gallery of a folder: 2000 images (40 distinct, %.1f MB, %zu kB to %.1f MB)\n",
              static_cast<double>(distinctBytes) / 1e6, smallest / 1000,
              static_cast<double>(largest) / 1e6);
  std::printf("  first screen of thumbnails  %.3f s\n", firstScreen);
  std::printf("  every thumbnail shown       %.3f s (scrolled through)\n", all);
  std::printf("  event loop: longest block   %.1f ms, 99th percentile %.1f ms\n", probe.MaxMs(),
              probe.PercentileMs(0.99));
}

void WindowDuringAHarvest() {
  LoopbackServer server;
  int pages = 0, images = 0;
  std::string index = "<html><body>";
  for (int s = 0; s < 40; ++s) {
    std::string section = "<html><body>";
    for (int p = 0; p < 50; ++p) {
      const std::string name = "/s" + std::to_string(s) + "p" + std::to_string(p);
      std::string page = "<html><body><p>photos</p>";
      for (int i = 0; i < (p % 2 == 0 ? 3 : 2); ++i) {
        const std::string image = name + "_" + std::to_string(i) + ".jpg";
        Route route = Route::Image(3000 + static_cast<size_t>(images % 7) * 1000, "image/jpeg");
        route.body.replace(0, image.size(), image);
        server.Add(image, route);
        page += "<img src=\"" + image + "\">";
        ++images;
      }
      server.Add(name + ".html", Route::Page(page + "</body></html>"));
      section += "<a href=\"" + name + ".html\">p</a>";
      ++pages;
    }
    server.Add("/s" + std::to_string(s) + ".html", Route::Page(section + "</body></html>"));
    index += "<a href=\"/s" + std::to_string(s) + ".html\">s</a>";
  }
  server.Add("/index.html", Route::Page(index + "</body></html>"));

  TempDir dir;
  trawlix::TPublicVar shared;
  trawlix::TransferPool transport;
  trawlix::testing::FakePrompter prompter;
  trawlix::IniSettingsBackend settings(dir.File("config/Trawlix.conf"));
  trawlix::testing::RecordingShell shell;
  trawlix::LocalFileOperations files;
  trawlix::SteadyClock steady;
  trawlix::Tmainform window(
      {shared, transport, prompter, settings, shell, files, steady, {}, dir.path()});
  window.resize(1000, 700);
  window.show();
  trawlix::TAddJobForm form;
  form.url = server.Url("/index.html");
  form.mediapath = dir.File("pictures");
  form.urlexclude = false;
  form.maxpage = "100000";
  form.maximage = "100000";
  if (!trawlix::JobFromForm(form, shared, prompter)) return;
  LoopProbe probe;
  QElapsedTimer clock;
  clock.start();
  window.Harvest().StartAcceptedJob(shared.jobinfo);
  RunFor([&] { return window.Harvest().Idle(); }, 600000);
  std::printf("window during a harvest: %d pages (+41 index pages), %d images, %d listed, %.1f s\n",
              pages, images, window.lv_address->topLevelItemCount(), clock.elapsed() / 1000.0);
  std::printf("  event loop: longest block   %.1f ms, 99th percentile %.1f ms\n", probe.MaxMs(),
              probe.PercentileMs(0.99));
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  trawlix::testing::ClearProxyEnvironment();
  QApplication app(argc, argv);
  GalleryOfAFolder();
  WindowDuringAHarvest();
  return 0;
}
