/*
 * Turns JSON descriptions of image searches into request URLs, and the searches' JSON answers into
 * results. LoadEngineCatalog gathers the descriptions through ParseEngineDescription, lays stored
 * bases over them and drops what makes no http or https URL. For each result page EngineRequestUrl
 * then fills the request's placeholders, and ReadEngineAnswer walks the answer along the
 * description's paths. Parsing has to come first: it refuses a path without exactly one "[]", and
 * the later steps dereference what Split returns without looking again.
 */
#include "jobs/search_engines.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>

#include "platform/settings_backend.h"
#include "platform/text.h"

namespace trawlix {
namespace {

// The built-in engines. Openverse: openly licensed images gathered from many collections
// (api.openverse.org/v1/images/). Wikimedia Commons: its MediaWiki API searching the file
// namespace, with each file's URL, page and licence metadata. Both answer without a key; the
// agent names the program as Wikimedia's User-Agent policy asks.
constexpr std::string_view kOpenverse = R"json({
  "name": "Openverse (openly licensed images)",
  "base": "https://api.openverse.org",
  "request": "{base}/v1/images/?q={keyword}&page={page}&page_size=20",
  "firstPage": 1,
  "agent": "Trawlix/1.70 (desktop image harvester; libcurl)",
  "image": "results[].url",
  "page": "results[].foreign_landing_url",
  "title": "results[].title",
  "creator": "results[].creator",
  "licence": ["results[].license", "results[].license_version"]
})json";

// pageSize must stay equal to gsrlimit: {offset} advances by pageSize, so the second page starts
// at 20, just after the first page's 20 hits. formatversion=2 makes "pages" an array; the older
// format keys an object by page id, which ReadEngineAnswer would refuse.
constexpr std::string_view kCommons = R"json({
  "name": "Wikimedia Commons",
  "base": "https://commons.wikimedia.org",
  "request": "{base}/w/api.php?action=query&format=json&formatversion=2&generator=search&gsrnamespace=6&gsrsearch={keyword}&gsrlimit=20&gsroffset={offset}&prop=imageinfo&iiprop=url%7Cextmetadata&iiextmetadatafilter=Artist%7CLicenseShortName%7CObjectName",
  "pageSize": 20,
  "agent": "Trawlix/1.70 (desktop image harvester; libcurl)",
  "image": "query.pages[].imageinfo[0].url",
  "page": "query.pages[].imageinfo[0].descriptionurl",
  "title": "query.pages[].imageinfo[0].extmetadata.ObjectName.value",
  "creator": "query.pages[].imageinfo[0].extmetadata.Artist.value",
  "licence": "query.pages[].imageinfo[0].extmetadata.LicenseShortName.value"
})json";

// The id does the work of a user file's name without ".json": a file commons.json takes the place
// of the entry "commons", and "enginebase_commons" sets its base.
struct BuiltIn {
  std::string_view id;
  std::string_view json;
};
constexpr BuiltIn kBuiltIns[] = {{"openverse", kOpenverse}, {"commons", kCommons}};

// A path split at its results' array: what leads to the array, and what leads from an item.
struct SplitPath {
  std::string toResults;
  std::string inResult;
};

// "query.pages[].imageinfo[0].url" gives "query.pages" and "imageinfo[0].url"; "[0]" is no marker,
// since only "[]" is looked for. A path with no marker or with two gives nothing, which is how
// ReadField tells a bad path. For "results[]" the second part is empty and stands for the item
// itself.
std::optional<SplitPath> Split(const std::string& path) {
  const size_t marker = path.find("[]");
  if (marker == std::string::npos || path.find("[]", marker + 2) != std::string::npos) {
    return std::nullopt;
  }
  std::string rest = path.substr(marker + 2);
  if (rest.starts_with('.')) rest.erase(0, 1);
  return SplitPath{path.substr(0, marker), rest};
}

// Follows a path of keys and [N] items; an undefined value where it leads nowhere.
QJsonValue Follow(QJsonValue value, std::string_view path) {
  // Each turn takes one dot, one [N] or one key, and the loop ends early once a step has led
  // nowhere. "imageinfo[0].url" goes key, item 0, dot, key. An empty path returns the value it was
  // given.
  size_t at = 0;
  while (at < path.size() && !value.isUndefined()) {
    if (path[at] == '.') {
      ++at;
      continue;
    }
    if (path[at] == '[') {
      const size_t close = path.find(']', at);
      if (close == std::string_view::npos || !value.isArray()) return QJsonValue::Undefined;
      const std::string index(path.substr(at + 1, close - at - 1));
      const QJsonArray array = value.toArray();
      // An empty index counts as -1, so it ends as Undefined just as a negative number or one past
      // the array's end does.
      const qsizetype item = index.empty() ? -1 : static_cast<qsizetype>(std::atoi(index.c_str()));
      value = item >= 0 && item < array.size() ? array.at(item) : QJsonValue::Undefined;
      at = close + 1;
      continue;
    }
    // A key runs to the next dot or bracket, so a key that itself contains one of these cannot be
    // named in a path.
    const size_t end = path.find_first_of(".[", at);
    const std::string key(
        path.substr(at, end == std::string_view::npos ? path.size() - at : end - at));
    value = value.isObject() ? value.toObject().value(QString::fromStdString(key))
                             : QJsonValue::Undefined;
    at = end == std::string_view::npos ? path.size() : end;
  }
  return value;
}

// Markup is dropped and the commonest references read: Commons gives its creators as HTML.
std::string PlainText(const std::string& text) {
  // Tags go before the references are read, so that "&lt;b&gt;" stays in the text as a visible <b>
  // and is not taken for markup.
  std::string plain;
  bool inTag = false;
  for (const char c : text) {
    if (c == '<') inTag = true;
    if (!inTag) plain += c;
    if (c == '>') inTag = false;
  }
  // "&amp;" has to be the last: "&amp;lt;" must come out as "&lt;", and were the ampersand read
  // first, a later turn would make it "<".
  for (const auto& [reference, character] : {std::pair{"&lt;", "<"},
                                             {"&gt;", ">"},
                                             {"&quot;", "\""},
                                             {"&#39;", "'"},
                                             {"&nbsp;", " "},
                                             {"&amp;", "&"}}) {
    for (size_t at = 0; (at = plain.find(reference, at)) != std::string::npos;) {
      plain.replace(at, std::string_view(reference).size(), character);
      // The search goes on behind the character just put in, so the "&" that replaces "&amp;" is
      // not read again as the start of another reference.
      at += std::string_view(character).size();
    }
  }
  return std::string(TrimBlanks(plain));
}

// Joins the values of a field's paths for one result. Each path must have passed ReadField,
// because Split's result is used unchecked. Strings and numbers count; null, objects, arrays and
// missing values leave their part empty.
std::string TextAt(const QJsonValue& item, const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& path : paths) {
    const QJsonValue value = Follow(item, Split(path)->inResult);
    std::string part;
    if (value.isString()) part = value.toString().toStdString();
    if (value.isDouble()) part = QString::number(value.toDouble()).toStdString();
    part = PlainText(part);
    // Skipping an empty part before the space is added keeps stray blanks out: "by" and "4.0" give
    // "by 4.0", and "by" without a version gives "by".
    if (part.empty()) continue;
    if (!text.empty()) text += ' ';
    text += part;
  }
  return text;
}

// A field: one path or a list of them, each through the results' array.
bool ReadField(const QJsonObject& object, const char* key, bool required,
               std::vector<std::string>& paths, std::string& why) {
  const QJsonValue value = object.value(key);
  if (value.isUndefined()) {
    if (required) why = std::string("\"") + key + "\" is missing";
    return !required;
  }
  // A single path is wrapped as a list of one, so both forms run through the same check. A field
  // that is present but null, or holds a number, is refused even when it is optional; only leaving
  // it out is allowed.
  const QJsonArray list = value.isArray() ? value.toArray() : QJsonArray{value};
  for (const QJsonValue path : list) {
    if (!path.isString() || !Split(path.toString().toStdString())) {
      why = std::string("\"") + key +
            "\" is no path through one array of results (\"results[].url\")";
      return false;
    }
    paths.push_back(path.toString().toStdString());
  }
  return true;
}

// A JSON text whose top is an object; the parser's reason otherwise.
Expected<QJsonObject, std::string> ObjectOf(std::string_view json) {
  QJsonParseError error{};
  // The length is passed along because a string_view need not end in a zero byte. A text that
  // parses but has an array at its top is refused too, as the paths start from an object's key.
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    return Unexpected(error.errorString().toStdString());
  }
  return document.object();
}

}  // namespace

Expected<EngineDescription, std::string> ParseEngineDescription(std::string_view id,
                                                                std::string_view json) {
  const auto parsed = ObjectOf(json);
  if (!parsed) return Unexpected("not a JSON object (" + parsed.error() + ")");
  const QJsonObject& object = parsed.value();
  EngineDescription engine;
  engine.id = std::string(id);
  // A missing key and a value that is no string both read as empty, so a "name" given as a number
  // is reported as missing.
  const auto text = [&](const char* key) { return object.value(key).toString().toStdString(); };
  engine.name = text("name");
  engine.base = text("base");
  engine.request = text("request");
  engine.agent = text("agent");
  // A missing or fractional number takes the default: pages count from 1 and hold 20 results.
  engine.firstPage = object.value("firstPage").toInt(1);
  engine.pageSize = object.value("pageSize").toInt(20);
  if (engine.name.empty()) return Unexpected(std::string("\"name\" is missing"));
  if (engine.request.find("{keyword}") == std::string::npos) {
    return Unexpected(std::string("\"request\" has no {keyword}"));
  }
  std::string why;
  if (!ReadField(object, "image", true, engine.image, why) ||
      !ReadField(object, "page", false, engine.page, why) ||
      !ReadField(object, "title", false, engine.title, why) ||
      !ReadField(object, "creator", false, engine.creator, why) ||
      !ReadField(object, "licence", false, engine.licence, why)) {
    return Unexpected(std::move(why));
  }
  // Every field goes through the one array of results.
  const std::string results = Split(engine.image.front())->toResults;
  for (const auto* paths :
       {&engine.image, &engine.page, &engine.title, &engine.creator, &engine.licence}) {
    for (const std::string& path : *paths) {
      // ReadEngineAnswer finds the array by the first image path alone and reads the other fields
      // inside its items. A title at "items[].title" beside an image at "results[].url" would be
      // looked up in the wrong items, so the description is refused here.
      if (Split(path)->toResults != results) {
        return Unexpected("\"" + path + "\" goes through another array than \"" +
                          engine.image.front() + "\"");
      }
    }
  }
  // The base may come from the settings; the request is checked once it is known.
  const std::string_view request = engine.request;
  if (!request.starts_with("http://") && !request.starts_with("https://") &&
      !request.starts_with("{base}")) {
    return Unexpected(std::string("\"request\" makes no http or https URL"));
  }
  return engine;
}

std::string EngineRequestUrl(const EngineDescription& engine, std::string_view keyword,
                             int32_t pageIndex) {
  std::string url = engine.request;
  const auto put = [&url](std::string_view name, const std::string& value) {
    // Moving on by the value's length leaves the inserted text alone; a base that contained
    // "{base}" would otherwise be replaced without end.
    for (size_t at = 0; (at = url.find(name, at)) != std::string::npos; at += value.size()) {
      url.replace(at, name.size(), value);
    }
  };
  put("{base}", engine.base);
  // The keyword goes in encoded before the numbers do, so braces a user typed, as in "{page}", are
  // not mistaken for a placeholder by the next steps.
  put("{keyword}", PercentEncode(keyword, UrlEscape::AllButUnreserved));
  put("{page}", std::to_string(engine.firstPage + pageIndex));
  // Page index 2 with 20 results a page gives offset 40, while {page} is 3 when the first page is
  // 1. The product is made in 64 bits, as a large index times the page size can pass the 32-bit
  // range.
  put("{offset}", std::to_string(static_cast<int64_t>(pageIndex) * engine.pageSize));
  return url;
}

Expected<std::vector<EngineResult>, std::string> ReadEngineAnswer(const EngineDescription& engine,
                                                                  std::string_view body) {
  const auto answer = ObjectOf(body);
  if (!answer) return Unexpected("the answer is no JSON object (" + answer.error() + ")");
  const std::string toResults = Split(engine.image.front())->toResults;
  const QJsonValue array = Follow(answer.value(), toResults);
  std::vector<EngineResult> results;
  if (array.isUndefined()) return results;
  // Only a missing array means no results; null or an object in its place is an error.
  if (!array.isArray()) return Unexpected("the answer's \"" + toResults + "\" is no array");
  for (const QJsonValue item : array.toArray()) {
    EngineResult result{.image = TextAt(item, engine.image),
                        .about = {.title = TextAt(item, engine.title),
                                  .creator = TextAt(item, engine.creator),
                                  .licence = TextAt(item, engine.licence),
                                  .source = TextAt(item, engine.page)}};
    // An item without an image address is dropped, so a page can give fewer results than its array
    // has items.
    if (!result.image.empty()) results.push_back(std::move(result));
  }
  return results;
}

// Compares exactly, case included, and takes the first match in catalog order. The pointer leads
// into engines and holds only until that vector changes.
const EngineDescription* EngineCatalog::Find(std::string_view nameOrId) const {
  const auto found = std::find_if(engines.begin(), engines.end(), [&](const auto& engine) {
    return engine.name == nameOrId || engine.id == nameOrId;
  });
  return found == engines.end() ? nullptr : &*found;
}

EngineCatalog LoadEngineCatalog(const std::string& userFolder, SettingsBackend* settings) {
  EngineCatalog catalog;
  for (const BuiltIn& builtIn : kBuiltIns) {
    // The value is taken without a check, so the built-in texts must keep to every rule of
    // ParseEngineDescription.
    catalog.engines.push_back(ParseEngineDescription(builtIn.id, builtIn.json).value());
  }
  const QDir folder(QString::fromStdString(userFolder));
  // Sorting by name fixes the load order, which decides which of two files with the same engine
  // name stays: the later one. A folder that does not exist gives no files.
  const QStringList files = folder.entryList({"*.json"}, QDir::Files | QDir::Readable, QDir::Name);
  for (const QString& name : files) {
    const std::string path = folder.filePath(name).toStdString();
    QFile file(QString::fromStdString(path));
    // A description is a few hundred bytes; a file far larger is no description.
    constexpr qint64 kMaxBytes = qint64{64} * 1024;
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxBytes) {
      catalog.problems.push_back("The search engine " + path +
                                 " cannot be read or is larger than 64 KiB; it is left out");
      continue;
    }
    const std::string id = name.chopped(5).toStdString();
    auto engine = ParseEngineDescription(id, file.readAll().toStdString());
    if (!engine) {
      catalog.problems.push_back("The search engine " + path +
                                 " cannot be used: " + engine.error() + "; it is left out");
      continue;
    }
    // Find accepts a name or an id, so an engine sharing either one would hide the other. One file
    // can displace two engines, one by id and one by name. This runs only after the file has
    // parsed, so a broken commons.json leaves the built-in in place.
    std::erase_if(catalog.engines, [&](const EngineDescription& known) {
      return known.id == id || known.name == engine.value().name;
    });
    catalog.engines.push_back(std::move(engine).value());
  }
  if (settings != nullptr) {
    if (const std::unique_ptr<SettingsKey> key = settings->OpenKey()) {
      for (EngineDescription& engine : catalog.engines) {
        const std::string name = "enginebase_" + engine.id;
        // This comes after the user's files so that a stored base reaches their engines too. A
        // stored empty value also replaces the description's base.
        if (key->ValueExists(name)) engine.base = std::string(TrimBlanks(key->ReadString(name)));
      }
    }
  }
  std::erase_if(catalog.engines, [&](const EngineDescription& engine) {
    // A trial request with the final base shows what the parser could not:
    // "{base}/search?q={keyword}" with an empty base becomes "/search?q=x" and is left out.
    const std::string url = EngineRequestUrl(engine, "x", 0);
    if (url.starts_with("http://") || url.starts_with("https://")) return false;
    catalog.problems.push_back("The search engine " + engine.id + " asks at " + url +
                               ", which is no http or https URL (a \"base\" or the stored "
                               "enginebase_" +
                               engine.id + " is missing); it is left out");
    return true;
  });
  return catalog;
}

// The folder lies beside the settings file and is only named here, neither created nor looked for.
std::string UserEngineFolder() {
  return std::filesystem::path(IniSettingsBackend::DefaultFilePath()).parent_path().string() +
         "/engines";
}

}  // namespace trawlix
