// Takes the pictures of the window for docs/: serves the sample site in demo/site on
// 127.0.0.1, runs a job in the main window on the offscreen platform and saves grabs of
// the window, the gallery, the About box and both dialogs into OUT_FOLDER (mainwindow.png,
// gallery.png, about.png, settings.png, addjob.png), in the light or a dark look. Run with
// QT_SCALE_FACTOR=2 it shows the high-density look.
//   trawlix-screenshot SITE_FOLDER OUT_FOLDER [--dark]
#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QSplitter>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTreeWidget>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "about/about_box.h"
#include "app/job_dialogs.h"
#include "app/mainform.h"
#include "support/dark_palette.h"
#include "support/fake_prompter.h"
#include "support/fixture_site.h"
#include "support/http_env.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "viewer/thumbnails.h"

namespace {

bool Wait(const std::function<bool()>& done, int ms) {
  const QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

bool Save(QWidget& widget, const std::string& path) {
  Wait([] { return false; }, 100);
  if (widget.grab().save(QString::fromStdString(path))) return true;
  std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  const bool dark = argc == 4 && std::string(argv[3]) == "--dark";
  if (argc != 3 && !dark) {
    std::fprintf(stderr, "usage: trawlix-screenshot SITE_FOLDER OUT_FOLDER [--dark]\n");
    return 2;
  }
  const std::string out = std::string(argv[2]) + "/";
  std::filesystem::create_directories(out);
  trawlix::testing::ClearProxyEnvironment();
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  if (dark) QApplication::setPalette(trawlix::testing::DarkPalette());
  trawlix::testing::LoopbackServer server;
  for (const auto& [path, route] : trawlix::testing::RoutesFromFolder(argv[1])) {
    server.Add(path, route);
  }
  trawlix::testing::TempDir dir;

  trawlix::TPublicVar shared;
  trawlix::TransferPool transport;
  trawlix::testing::FakePrompter prompter;
  trawlix::IniSettingsBackend settings(dir.File("config/Trawlix.conf"));
  trawlix::DesktopShellOpener shell;
  trawlix::LocalFileOperations files;
  trawlix::SteadyClock clock;
  trawlix::Tmainform window(
      {shared, transport, prompter, settings, shell, files, clock, {}, dir.path()});
  window.resize(1100, 680);
  window.show();

  trawlix::TAddJobForm form;
  form.url = server.Url("/index.html");
  form.mediapath = dir.File("pictures");
  form.urlexclude = false;
  if (!trawlix::JobFromForm(form, shared, prompter)) return 1;
  window.edit_url->setText(QString::fromStdString(form.url));
  window.Harvest().StartAcceptedJob(shared.jobinfo);
  Wait([&] { return window.Harvest().Idle(); }, 20000);
  // The sunset, selected and shown in the viewer.
  for (int i = 0; i < window.lv_address->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = window.lv_address->topLevelItem(i);
    if (item->text(0) == "sunset.jpg") {
      window.lv_address->setCurrentItem(item);
      item->setSelected(true);
    }
  }
  Wait([] { return false; }, 300);

  if (!Save(window, out + "mainwindow.png")) return 1;
  std::printf("%smainwindow.png: %d images listed\n", out.c_str(),
              window.lv_address->topLevelItemCount());

  // The same job in the gallery, once the thumbnails on the screen are made.
  window.PageControl1->setCurrentWidget(window.findChild<QWidget*>("TabSheet2"));
  window.Splitter1->setSizes({620, 480});
  Wait([] { return false; }, 100);
  Wait([&] { return window.Thumbnails().Pending() == 0; }, 10000);
  Wait([] { return false; }, 200);
  if (!Save(window, out + "gallery.png")) return 1;

  trawlix::Tfrmabout about(shell);
  about.show();
  if (!Save(about, out + "about.png")) return 1;

  // Both dialogs, sized by their texts, on their first tabs.
  trawlix::SettingsStore store(settings);
  trawlix::Tfrmset dialog(shared, prompter, store, &window);
  dialog.show();
  if (!Save(dialog, out + "settings.png")) return 1;
  dialog.hide();
  trawlix::Tfrmaddurl addJob(shared, prompter, store, &window, {});
  addJob.show();
  return Save(addJob, out + "addjob.png") ? 0 : 1;
}
