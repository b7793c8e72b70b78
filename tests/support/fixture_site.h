#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "support/loopback_server.h"

namespace trawlix::testing {

// The end-to-end site in tests/data/site: pages over four levels, images of every wanted
// type linked relatively, from the root and absolutely, a page on a second server, links in
// other letter case, unwanted and filtered links, a missing image and a slow page, with the
// files and result lines a harvest must give (expected.txt). Start at /index.html of the
// main server.
struct FixtureSite {
  // name: a folder of tests/data holding main/, other/, routes.txt and expected.txt.
  FixtureSite(uint16_t mainPort, uint16_t otherPort, const std::string& name = "site");

  // Path -> route of each server.
  std::map<std::string, Route> main;
  std::map<std::string, Route> other;

  void ServeOn(LoopbackServer& mainServer, LoopbackServer& otherServer) const;
  // Writes the main server's files below folder, for a server that serves files.
  void WriteTo(const std::string& folder) const;

  // What a harvest at depth 3 with --url-exclude ads and --timeout 1 saves.
  std::set<std::string> SavedFiles(bool slowPageTimesOut) const;
  // The results file's lines, in any order.
  std::set<std::string> ResultLines(bool slowPageTimesOut) const;
  // The expectations of one kind ("requested", "never", "saved"), as written.
  std::set<std::string> Expected(const std::string& kind) const;

 private:
  std::string mainBase_;
  std::string otherBase_;
  // Each expectation with whether it holds only when the slow page answers.
  std::multimap<std::string, std::pair<std::string, bool>> expected_;
};

// The render tests' site (tests/data/render) on mainServer, its JSON API on otherServer (another
// origin, which lets any page read it).
void ServeRenderSite(LoopbackServer& mainServer, LoopbackServer& otherServer);

// A folder of tests/data.
std::string TestDataPath(const std::string& name);

// Every file below folder as a route of its path, with a content type from its extension;
// in pages each key of substitutions is replaced by its value.
std::map<std::string, Route> RoutesFromFolder(
    const std::string& folder, const std::map<std::string, std::string>& substitutions = {});

}  // namespace trawlix::testing
