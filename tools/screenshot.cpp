// Takes the pictures of the window for docs/: serves the sample site in demo/site on
// 127.0.0.1, runs a job in the main window on the offscreen platform and saves a grab.
//   trawlix-screenshot SITE_FOLDER MAIN_WINDOW_PNG ABOUT_BOX_PNG SETTINGS_PNG GALLERY_PNG
#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <cstdio>
#include <filesystem>
#include <map>

#include "about/about_box.h"
#include "app/job_dialogs.h"
#include "app/mainform.h"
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

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: trawlix-screenshot SITE_FOLDER MAIN_WINDOW_PNG ABOUT_BOX_PNG "
                 "SETTINGS_PNG GALLERY_PNG\n");
    return 2;
  }
  trawlix::testing::ClearProxyEnvironment();
  QApplication app(argc, argv);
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

  if (!window.grab().save(argv[2])) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("%s: %d images listed\n", argv[2], window.lv_address->topLevelItemCount());

  // The same job in the gallery, once the thumbnails on the screen are made.
  window.PageControl1->setCurrentWidget(window.findChild<QWidget*>("TabSheet2"));
  window.Splitter1->setSizes({620, 480});
  Wait([] { return false; }, 100);
  Wait([&] { return window.Thumbnails().Pending() == 0; }, 10000);
  Wait([] { return false; }, 200);
  if (!window.grab().save(argv[5])) {
    std::fprintf(stderr, "cannot write %s\n", argv[5]);
    return 1;
  }

  trawlix::Tfrmabout about(shell);
  about.show();
  Wait([] { return false; }, 100);
  if (!about.grab().save(argv[3])) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }

  // The global settings dialog, sized by its texts, on its first tab.
  trawlix::SettingsStore store(settings);
  trawlix::Tfrmset dialog(shared, prompter, store, &window);
  dialog.show();
  Wait([] { return false; }, 100);
  if (!dialog.grab().save(argv[4])) {
    std::fprintf(stderr, "cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
