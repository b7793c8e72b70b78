/*
 * Turns folders of test data into route tables for two loopback servers, and a text file of
 * expectations into sets a test can compare with. Both servers' ports must be known first, because
 * their base URLs are written into the pages, the redirects and the expected lines while these are
 * loaded. The constructor does all the parsing; the later calls only hand out routes or filter the
 * stored expectations.
 */
#include "support/fixture_site.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/temp_dir.h"

namespace trawlix::testing {
namespace {

namespace fs = std::filesystem;

std::string ContentType(const fs::path& file) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html"},  {".htm", "text/html"},       {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"}, {".gif", "image/gif"},       {".png", "image/png"},
      {".bmp", "image/bmp"},   {".xbm", "image/x-xbitmap"}, {".txt", "text/plain"},
      {".webp", "image/webp"}, {".avif", "image/avif"},     {".svg", "image/svg+xml"},
      {".tif", "image/tiff"},  {".tiff", "image/tiff"},     {".ico", "image/x-icon"},
      {".css", "text/css"}};
  // The lookup is case-sensitive, so "a.JPG" gets application/octet-stream while "a.jpg" gets
  // image/jpeg.
  const auto found = kTypes.find(file.extension().string());
  return found == kTypes.end() ? "application/octet-stream" : found->second;
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty, since that matches at every
  // position.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::map<std::string, Route> RoutesFromFolder(
    const std::string& folder, const std::map<std::string, std::string>& substitutions) {
  std::map<std::string, Route> routes;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string body = ReadFile(entry.path().string());
    const std::string type = ContentType(entry.path());
    // Only HTML is rewritten; the bytes of images and other files are served as they are on disk.
    if (type == "text/html") {
      for (const auto& [from, to] : substitutions) Replace(body, from, to);
    }
    // The key has forward slashes and a leading one: img/a.gif below the folder becomes
    // "/img/a.gif", the form of a request target.
    routes["/" + fs::relative(entry.path(), folder).generic_string()] = Route::Page(body, type);
  }
  return routes;
}

void ServeRenderSite(LoopbackServer& mainServer, LoopbackServer& otherServer) {
  const std::map<std::string, std::string> origins = {
      {"OTHER_ORIGIN", "http://127.0.0.1:" + std::to_string(otherServer.Port())}};
  for (const auto& [path, route] : RoutesFromFolder(TestDataPath("render"), origins)) {
    mainServer.Add(path, route);
  }
  // The type is given by hand because the extension table has no .json and would yield
  // application/octet-stream.
  Route api = Route::Page(ReadFile(TestDataPath("render/api/photos.json")), "application/json");
  api.headers.emplace_back("Access-Control-Allow-Origin", "*");
  otherServer.Add("/api/photos.json", api);
}

std::string TestDataPath(const std::string& name) {
  return std::string(TRAWLIX_TEST_DATA_DIR) + "/" + name;
}

FixtureSite::FixtureSite(uint16_t mainPort, uint16_t otherPort, const std::string& name)
    : mainBase_("http://127.0.0.1:" + std::to_string(mainPort)),
      otherBase_("http://127.0.0.1:" + std::to_string(otherPort)) {
  const fs::path site = TestDataPath(name);
  const std::map<std::string, std::string> bases = {{"{main}", mainBase_}, {"{other}", otherBase_}};
  // The main folder has to exist, since iterating a missing one throws; the other one is optional.
  main = RoutesFromFolder((site / "main").string(), bases);
  if (fs::exists(site / "other")) other = RoutesFromFolder((site / "other").string(), bases);

  std::istringstream routes(ReadFile((site / "routes.txt").string()));
  // Each line has four fields parted by blanks: "main /old.html redirect /new.html" makes the main
  // server answer /old.html with a 302 to its own base URL plus /new.html.
  for (std::string line; std::getline(routes, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string server, path, setting;
    std::string value;
    fields >> server >> path >> setting >> value;
    // This hides the stream of the same name inside the loop body only; getline in the loop's head
    // still reads the stream. Any server name but "main" means the other one.
    auto& routes = server == "main" ? main : other;
    if (setting == "redirect") {
      // A redirect may name a path without a file, or take the place of a file's route. The
      // settings below use at(), which throws when the path has no route yet.
      routes[path] = Route::Redirect((server == "main" ? mainBase_ : otherBase_) + value);
    } else if (setting == "content-type") {
      routes.at(path).contentType = value;
    } else if (setting == "delay-before-head-ms") {
      routes.at(path).delayBeforeHeadMs = std::stoi(value);
    } else {
      throw std::runtime_error("routes.txt: " + line);
    }
  }

  // The leading blank belongs to the marker, so cutting it off leaves no blank at the end of the
  // value.
  const std::string condition = " [slow page answers]";
  std::istringstream expected(ReadFile((site / "expected.txt").string()));
  for (std::string line; std::getline(expected, line);) {
    if (line.empty() || line[0] == '#') continue;
    const bool onlyWhenAnswered = line.ends_with(condition);
    if (onlyWhenAnswered) line.resize(line.size() - condition.size());
    Replace(line, "{main}", mainBase_);
    Replace(line, "{other}", otherBase_);
    const size_t blank = line.find(' ');
    // With "saved a/b.gif [slow page answers]" the kind is "saved", the value "a/b.gif" and the
    // flag true. Only the first blank splits, so a value may hold blanks itself.
    expected_.emplace(line.substr(0, blank),
                      std::make_pair(line.substr(blank + 1), onlyWhenAnswered));
  }
}

void FixtureSite::ServeOn(LoopbackServer& mainServer, LoopbackServer& otherServer) const {
  for (const auto& [path, route] : main) mainServer.Add(path, route);
  for (const auto& [path, route] : other) otherServer.Add(path, route);
}

void FixtureSite::WriteTo(const std::string& folder) const {
  for (const auto& [path, route] : main) {
    // Plain joining is right here because path starts with a slash; the / operator of fs::path
    // would take it as absolute and drop the folder.
    const fs::path file = folder + path;
    fs::create_directories(file.parent_path());
    WriteFile(file.string(), route.body);
  }
}

std::set<std::string> FixtureSite::SavedFiles(bool slowPageTimesOut) const {
  std::set<std::string> files;
  const auto [begin, end] = expected_.equal_range("saved");
  for (auto it = begin; it != end; ++it) {
    // An entry is left out only when both hold: the slow page times out and the entry depends on
    // its answer.
    if (!slowPageTimesOut || !it->second.second) files.insert(it->second.first);
  }
  return files;
}

std::set<std::string> FixtureSite::Expected(const std::string& kind) const {
  std::set<std::string> values;
  const auto [begin, end] = expected_.equal_range(kind);
  // The flag is ignored here, so values that depend on the slow page are included too.
  for (auto it = begin; it != end; ++it) values.insert(it->second.first);
  return values;
}

std::set<std::string> FixtureSite::ResultLines(bool slowPageTimesOut) const {
  std::set<std::string> lines;
  const auto [begin, end] = expected_.equal_range("result");
  for (auto it = begin; it != end; ++it) {
    if (slowPageTimesOut && it->second.second) continue;
    const std::string& text = it->second.first;
    const size_t blank = text.find(' ');
    // A stored "a.gif saved" comes out as "a.gif";"saved", each field in quotes with a semicolon
    // between them.
    lines.insert("\"" + text.substr(0, blank) + "\";\"" + text.substr(blank + 1) + "\"");
  }
  return lines;
}

}  // namespace trawlix::testing
