#include <QApplication>

#include "about/product.h"
#include "app/mainform.h"
#include "app/message_box_prompter.h"
#include "app/program_icon.h"
#include "jobs/search_engines.h"
#include "render/browser_host.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // The window class (WM_CLASS) is the application's name, as the desktop entry's
  // StartupWMClass says; the application id on Wayland is the desktop entry's name.
  QApplication::setApplicationName("Trawlix");
  QApplication::setApplicationDisplayName(trawlix::kProductTitle);
  QGuiApplication::setDesktopFileName(trawlix::kAppId);
  QApplication::setWindowIcon(trawlix::ProgramIcon());

  trawlix::TPublicVar shared;
  // The program's one transport thread, shared by every fetch and download.
  trawlix::TransferPool transport;
  trawlix::MessageBoxPrompter prompter;
  trawlix::IniSettingsBackend settings;
  trawlix::DesktopShellOpener shell;
  trawlix::LocalFileOperations files;
  trawlix::SteadyClock clock;
  // The headless browser for pages that need their scripts run; ended with the window.
  std::vector<std::string> corrected;
  trawlix::BrowserHost browsers(trawlix::LoadBrowserSettings(settings, corrected));
  // The image searches described as data: built in, and the user's own.
  const trawlix::EngineCatalog engines =
      trawlix::LoadEngineCatalog(trawlix::UserEngineFolder(), &settings);
  trawlix::SearchEndpoints endpoints;
  endpoints.described = &engines;
  trawlix::Tmainform mainform({shared, transport, prompter, settings, shell, files, clock,
                               endpoints, QApplication::applicationDirPath().toStdString(),
                               &browsers});
  prompter.SetParent(&mainform);
  mainform.ShowAsLastKept();
  for (const std::string& problem : engines.problems) {
    prompter.Message(trawlix::Prompter::Kind::Warning, problem);
  }
  return QApplication::exec();
}
