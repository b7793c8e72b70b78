#include "support/fixture_site.h"

#include <filesystem>

#include "support/temp_dir.h"

namespace trawlix::testing {
namespace {

Route Html(const std::string& body) {
  return Route::Page("<html><body>" + body + "</body></html>\n");
}

}  // namespace

FixtureSite::FixtureSite(uint16_t mainPort, uint16_t otherPort)
    : mainBase_("http://127.0.0.1:" + std::to_string(mainPort)),
      otherBase_("http://127.0.0.1:" + std::to_string(otherPort)) {
  main["/index.html"] = Html(
      "<a href=\"gallery/page2.html\">gallery</a>\n"
      "<a href=\"/about.html\">about</a>\n"
      "<img src=\"images/photo1.jpg\">\n"
      "<IMG SRC='/images/logo.gif'>\n"
      "<a href=\"" +
      mainBase_ +
      "/images/big.png\">big</a>\n"
      "<a href=\"" +
      otherBase_ +
      "/other.html\">elsewhere</a>\n"
      "<img src=\"images/PHOTO1.JPG\">\n"
      "<a href=\"ads/banner.gif\">ad</a>\n"
      "<a href=\"script.php?id=3\">script</a>\n"
      "<a href=\"mailto:someone@example.invalid\">mail</a>\n"
      "<a href=\"javascript:void(0)\">js</a>\n"
      "<img src=\"images/missing.gif\">\n"
      "<a href=\"slow.html#part\">slow</a>\n");
  main["/gallery/page2.html"] = Html(
      "<img src=\"../images/photo2.jpeg\">\n"
      "<img src=\"thumbs/t1.bmp\">\n"
      "<a href=\"../index.html\">home</a>\n"
      "<a href=\"level3.html\">deeper</a>\n");
  main["/gallery/level3.html"] = Html(
      "<img src=\"x.xbm\">\n"
      "<a href=\"level4.html\">deepest</a>\n");
  main["/gallery/level4.html"] = Html("<img src=\"never.gif\">\n");
  main["/about.html"] = Html("<p>About this site.</p><a href=\"index.html\">home</a>\n");
  Route slow = Html("<img src=\"images/late.gif\">\n");
  slow.delayBeforeHeadMs = 5000;
  main["/slow.html"] = slow;
  main["/images/photo1.jpg"] = Route::Image(1500, "image/jpeg");
  main["/images/logo.gif"] = Route::Image(300, "image/gif");
  main["/images/big.png"] = Route::Image(40000, "image/png");
  main["/images/photo2.jpeg"] = Route::Image(2500, "image/jpeg");
  main["/gallery/thumbs/t1.bmp"] = Route::Image(700, "image/bmp");
  main["/gallery/x.xbm"] = Route::Image(200, "image/x-xbitmap");
  main["/gallery/never.gif"] = Route::Image(100, "image/gif");
  main["/images/late.gif"] = Route::Image(100, "image/gif");
  main["/ads/banner.gif"] = Route::Image(100, "image/gif");
  other["/other.html"] = Html("<img src=\"o.png\">\n");
  other["/o.png"] = Route::Image(900, "image/png");
}

void FixtureSite::ServeOn(LoopbackServer& mainServer, LoopbackServer& otherServer) const {
  for (const auto& [path, route] : main) mainServer.Add(path, route);
  for (const auto& [path, route] : other) otherServer.Add(path, route);
}

void FixtureSite::WriteTo(const std::string& folder) const {
  for (const auto& [path, route] : main) {
    const std::filesystem::path file = folder + path;
    std::filesystem::create_directories(file.parent_path());
    WriteFile(file.string(), route.body);
  }
}

std::set<std::string> FixtureSite::SavedFiles(bool slowPageTimesOut) {
  std::set<std::string> files = {"photo1.jpg", "logo.gif", "big.png", "photo2.jpeg",
                                 "t1.bmp",     "x.xbm",    "o.png"};
  if (!slowPageTimesOut) files.insert("late.gif");
  return files;
}

std::set<std::string> FixtureSite::ResultLines(bool slowPageTimesOut) const {
  const auto line = [](const std::string& type, const std::string& url) {
    return "\"" + type + "\";\"" + url + "\"";
  };
  std::set<std::string> lines = {
      line("htm", mainBase_ + "/gallery/page2.html"),
      line("htm", mainBase_ + "/about.html"),
      line("jpg", mainBase_ + "/images/photo1.jpg"),
      line("gif", mainBase_ + "/images/logo.gif"),
      line("png", mainBase_ + "/images/big.png"),
      line("htm", otherBase_ + "/other.html"),
      line("gif", mainBase_ + "/images/missing.gif"),
      line("htm", mainBase_ + "/slow.html"),
      line("jpeg", mainBase_ + "/images/photo2.jpeg"),
      line("bmp", mainBase_ + "/gallery/thumbs/t1.bmp"),
      line("htm", mainBase_ + "/gallery/level3.html"),
      line("xbm", mainBase_ + "/gallery/x.xbm"),
      line("htm", mainBase_ + "/gallery/level4.html"),
      line("png", otherBase_ + "/o.png"),
  };
  if (!slowPageTimesOut) lines.insert(line("gif", mainBase_ + "/images/late.gif"));
  return lines;
}

}  // namespace trawlix::testing
