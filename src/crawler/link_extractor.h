#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "crawler/link_rules.h"
#include "crawler/seen_urls.h"
#include "jobs/page_filter.h"
#include "jobs/publicvar.h"
#include "platform/expected.h"
#include "transport/crack_url.h"
#include "transport/image_facts.h"
#include "transport/page_fetcher.h"

namespace trawlix {

// What a found link is to the crawl.
enum class LinkKind : uint8_t {
  Page,          // an HTML page, followed while the depth allows
  Image,         // its URL names an image type
  UntypedImage,  // found where only an image can stand; its content tells its type
  Stylesheet,    // fetched and scanned for its images
  Other,         // a type that is neither (a document, an archive): reported, never fetched
};

// What is reported for a link that passed the rules, with where it was found. The receiver
// may change WriteToFile (the results-file line; "x" for the standard one, empty for none)
// and FollowIfHtmlLink.
struct TLinkFound {
  std::string UrlFound;
  LinkKind Kind = LinkKind::Page;
  std::string TypeLink;  // as the results file shows it: "htm", the extension, "img"
  std::string FromUrl;
  std::string HostName;
  std::string UrlPath;          // directory of the link
  std::string UrlPathWithFile;  // path of the link
  std::string ExtraInfos;
  std::string WriteToFile = "x";
  char HrefOrSrc = ' ';
  int32_t CountArea = 0;
  bool FollowIfHtmlLink = true;
  bool ispass = true;
  std::string Tag;            // the element it stood in, lower case ("img", "a"); may be empty
  std::string Attribute;      // the attribute it was the value of ("href", "src")
  bool ImageContext = false;  // a place that names an image (img or source src)
  std::string Alt{};          // the alt text of its img, when there was one
  std::string PageTitle{};    // the <title> of the page it stands on
  SearchResultInfo Result{};  // an image search's result: what the search said of it
  // Its whole answer, when a render of its page had it already.
  std::shared_ptr<const PageResult> Fetched{};

  // An image of a wanted type on a page that passed the page filters: one to download.
  bool WantedImage() const {
    return ispass && (Kind == LinkKind::Image || Kind == LinkKind::UntypedImage);
  }
};

// Where the extraction's results go: the crawler, or a test. LinkFound is the only way a
// found link leaves the extraction.
class TLinkSink {
 public:
  virtual ~TLinkSink() = default;
  virtual void LinkFound(TLinkFound& link) = 0;
  // An image link a rule of the job refused (its type, the URL filter, the site), once a URL.
  virtual void ImageLinkRefused(const TLinkFound& link, ImageEnd::Rule rule) {
    (void)link;
    (void)rule;
  }
  virtual bool ResultsOpen() const = 0;
  virtual void WriteResultLine(const std::string& line) = 0;
  virtual void Follow(const std::string& url, int32_t level, int32_t countArea) = 0;
  // A stylesheet to fetch as a page of the same level; its images take the page filters'
  // verdict of the page that linked it.
  virtual void FollowStylesheet(const std::string& url, int32_t level, bool imagesWanted) = 0;
  // A frame's document, to fetch as part of the page that names it; its images take that
  // page's filter verdict.
  virtual void FollowFrame(const std::string& url, int32_t level, bool imagesWanted) {
    (void)imagesWanted;
    Follow(url, level, 0);
  }
  virtual bool StopRequested() const = 0;
  // Called every few thousand characters of a page, to let other work run; false ends the
  // page's analysis there (a stop was asked for).
  virtual bool Yield() = 0;
};

// The job's URL exclude keywords reject this URL.
bool ExcludedByUrlKeywords(const Tjobinfo& job, std::string_view url);

// Finds the links of received pages, applies the job's link rules and the seen-URL set,
// reports every link that passes to the sink, and asks for page links to be followed while
// the depth allows.
class TLinkExtractor {
 public:
  // job must outlive the extractor.
  TLinkExtractor(const Tjobinfo& job, TLinkSink& sink) : job_(job), sink_(sink), pageFilter_(job) {}

  // pageUrl: where the page came from (after redirects); level: its link depth. rendered:
  // what a render of the page found besides its HTML, taken after it with the page's verdict.
  // contentType: its header's, which may name the page's encoding (a page not in UTF-8 is
  // read as text, and its links' queries encoded as it asks).
  void AnalyzePage(const std::string& pageUrl, int32_t level, std::string_view body,
                   std::span<const RenderedLink> rendered = {}, std::string_view contentType = {});
  // A frame's document, part of the page that named it: its images take that page's filter
  // verdict, and its own frames count one level deeper.
  void AnalyzeFrame(const std::string& frameUrl, int32_t level, std::string_view body,
                    bool imagesWanted, std::string_view contentType = {});
  // An answer of the job's image search described as data: each result's image, with what
  // the search said of it, and the next result page while the depth allows. Why it is no
  // answer of the engine otherwise.
  Expected<void, std::string> AnalyzeEngineAnswer(const std::string& answerUrl, int32_t level,
                                                  std::string_view body);
  // A stylesheet: its url() values resolve against its own URL.
  void AnalyzeStylesheet(const std::string& sheetUrl, int32_t level, std::string_view css,
                         bool imagesWanted);
  // base: the page's (or stylesheet's) parsed base URL; null when it has none.
  // The link as it is reported, of a URL split by linkSplitter_ already.
  TLinkFound LinkOf(const std::string& url, LinkKind kind, const std::string& type,
                    const std::string& pageUrl, const FoundValue& found, bool pagePasses) const;
  void ProcessLink(const std::string& pageUrl, const WebUrl* base, int32_t level,
                   const FoundValue& found, bool pagePasses);
  // Records a URL as seen (the starting URL); true when it was new.
  bool MarkSeen(std::string_view url) { return seen_.Insert(url); }

  bool StayOnSite = false;
  int32_t DepthSearchLevel = 3;

  // Of the page being analysed: its title, and whether its images pass the page filters
  // (what an image a page link leads to takes from it).
  const std::string& PageTitle() const { return pageTitle_; }
  bool PageVerdict() const { return pageVerdict_; }

 private:
  // A link a render found, as the scan of the page would have reported it, with the
  // attribute name "render".
  void ProcessRendered(const std::string& pageUrl, int32_t level, const RenderedLink& link,
                       bool pagePasses);
  // Whether a link passes the job's rules; when not, which rule refused it (None for a
  // search engine's own).
  bool PassesJobRules(const std::string& url, std::string& type, LinkKind& kind,
                      ImageEnd::Rule& refusedBy) const;

  const Tjobinfo& job_;
  TLinkSink& sink_;
  PageFilter pageFilter_;
  bool inStylesheet_ = false;                 // the links being processed stand in a stylesheet
  bool inFrame_ = false;                      // ... or in a frame's document
  std::optional<bool> frameVerdict_;          // a frame's images take its page's filter verdict
  std::string pageTitle_;                     // of the page being analysed
  const SearchResultInfo* result_ = nullptr;  // of the search result being processed
  TSeenUrls seen_;
  // The level each page link was queued at; a page seen only where it was not followed has
  // the level past the depth. Found again where it would be followed at a lower level, it
  // is queued there: which pages a crawl fetches does not depend on which answer came first.
  std::unordered_map<std::string, int32_t> pageLevels_;
  TCrackUrl linkSplitter_;
  std::string renderedBaseText_ = std::string(1, '\0');  // matches no base
  std::optional<WebUrl> renderedBase_;
  // The answers a render of the page being analysed had, by URL: its links to them take them.
  std::unordered_map<std::string, std::shared_ptr<const PageResult>> fetchedByUrl_;
  // The http images of the page the browser fetched as https, as it upgrades them on an
  // https page: http URL -> the https URL it used, which stands for both.
  std::unordered_map<std::string, std::string> upgradedByBrowser_;
  bool pageVerdict_ = true;
  // The encoding of the page being analysed when it is not UTF-8: its links' queries go in it.
  std::string queryCharset_;
  // Frames followed: each fetched once as a frame, even when a link named it first.
  std::unordered_set<std::string> framesFollowed_;
  // Image links a rule refused, told once each.
  std::unordered_set<std::string> refusedImages_;
  // The longest delay of a start page's refresh that is followed as a redirect.
  static constexpr double kMaxRefreshSeconds = 5;
};

}  // namespace trawlix
