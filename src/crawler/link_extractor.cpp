#include "crawler/link_extractor.h"

#include <algorithm>
#include <array>
#include <deque>

#include "crawler/css_scan.h"
#include "crawler/link_rules.h"
#include "crawler/page_charset.h"
#include "jobs/job_options.h"
#include "jobs/same_site.h"
#include "platform/scope_guard.h"
#include "platform/text.h"
#include "transport/host_manners.h"
#include "transport/web_url.h"

namespace trawlix {
namespace {

bool ContainsAny(std::string_view url, const KeywordList& keywords) {
  for (const std::string& keyword : keywords) {
    // An empty keyword would be in every URL: it is no keyword.
    if (!keyword.empty() && ContainsFoldedAscii(url, keyword)) return true;
  }
  return false;
}

}  // namespace

bool ExcludedByUrlKeywords(const Tjobinfo& job, std::string_view url) {
  return job.burlexclude && ContainsAny(url, job.urlexclude);
}

void TLinkExtractor::AnalyzeFrame(const std::string& frameUrl, int32_t level, std::string_view body,
                                  bool imagesWanted, std::string_view contentType) {
  inFrame_ = true;
  frameVerdict_ = imagesWanted;
  const ScopeExit done([this] {
    inFrame_ = false;
    frameVerdict_.reset();
  });
  AnalyzePage(frameUrl, level, body, {}, contentType);
}

void TLinkExtractor::AnalyzePage(const std::string& pageUrl, int32_t level, std::string_view body,
                                 std::span<const RenderedLink> rendered,
                                 std::string_view contentType) {
  pageTitle_.clear();
  // A page in another encoding is read as the text it is, as a browser decodes it.
  std::string decoded;
  const std::string previousCharset = std::move(queryCharset_);
  queryCharset_.clear();
  if (const std::string charset = PageCharset(contentType, body); !charset.empty()) {
    if (std::optional<std::string> text = DecodedAsUtf8(body, charset)) {
      decoded = std::move(*text);
      body = decoded;
      queryCharset_ = charset;
    }
  }
  const ScopeExit charsetDone([this, &previousCharset] { queryCharset_ = previousCharset; });
  for (const RenderedLink& link : rendered) {
    if (link.fetched) fetchedByUrl_.emplace(link.value, link.fetched);
    if (link.tag == "request" && link.value.starts_with("https://")) {
      upgradedByBrowser_.emplace("http://" + link.value.substr(8), link.value);
    }
  }
  const ScopeExit pageDone([this] {
    pageTitle_.clear();
    fetchedByUrl_.clear();
    upgradedByBrowser_.clear();
  });
  const bool pagePasses = frameVerdict_ ? *frameVerdict_ : pageFilter_.Passes(body);
  pageVerdict_ = pagePasses;
  // Links resolve against the page's own URL, or against its first <base href>; a srcdoc
  // frame's against its own first <base href>, else its page's. Each base is parsed once.
  constexpr size_t kDepths = 8;
  std::array<std::optional<WebUrl>, kDepths> bases;
  std::array<bool, kDepths> baseSet{};
  bases[0] = ParseWebUrl(pageUrl);
  // The title is the document's wherever <title> stands: what comes before it waits for it.
  bool titleKnown = false;
  std::deque<std::pair<FoundValue, std::string>> beforeTitle;
  const auto process = [&](const FoundValue& found) {
    const size_t depth =
        std::min<size_t>(static_cast<size_t>(std::max(found.srcdoc, 0)), kDepths - 1);
    if (found.isSrcdocStart) {
      if (depth > 0) {
        bases[depth] = bases[depth - 1];
        baseSet[depth] = false;
      }
    } else if (found.isRefresh) {
      // A start page that moves on at once goes there, as a redirect would take it.
      if (depth == 0 && level == 1 && !inFrame_ && found.refreshSeconds <= kMaxRefreshSeconds) {
        ProcessLink(pageUrl, bases[0] ? &*bases[0] : nullptr, level, found, pagePasses);
      }
    } else if (found.isBase) {
      if (!baseSet[depth]) {
        baseSet[depth] = true;
        if (auto given = ParseWebUrl(found.value, bases[depth] ? &*bases[depth] : nullptr)) {
          bases[depth] = given;
        }
      }
    } else {
      ProcessLink(pageUrl, bases[depth] ? &*bases[depth] : nullptr, level, found, pagePasses);
    }
  };
  const auto flush = [&] {
    titleKnown = true;
    size_t done = 0;
    for (auto& [found, alt] : beforeTitle) {
      // As the scan itself does, the event loop runs now and then, and a stop is heard.
      if (++done % 256 == 0 && !sink_.Yield()) break;
      found.alt = alt;
      process(found);
    }
    beforeTitle.clear();
  };
  ScanLinkValues(
      body,
      [&](const FoundValue& found) {
        if (found.isTitle) {
          if (found.srcdoc == 0 && !titleKnown) {
            pageTitle_ = found.value;
            flush();
          }
          return;
        }
        if (titleKnown) return process(found);
        auto& held = beforeTitle.emplace_back(found, std::string(found.alt));
        held.first.alt = {};
      },
      [this] { return sink_.Yield(); });
  flush();
  for (const RenderedLink& link : rendered) {
    if (sink_.StopRequested()) break;
    ProcessRendered(pageUrl, level, link, pagePasses);
  }
}

void TLinkExtractor::ProcessRendered(const std::string& pageUrl, int32_t level,
                                     const RenderedLink& link, bool pagePasses) {
  FoundValue found;
  found.value = link.attribute == "srcset" ? BestSrcsetCandidate(link.value)
                                           : std::string(TrimBlanks(link.value));
  if (found.value.empty()) return;
  found.attribute = "render";
  found.tag = link.tag;
  found.imageContext = link.tag == "img" || link.tag == "source" || link.tag == "request";
  // The links of one document share its base: parsed once for a run of them.
  if (link.base != renderedBaseText_) {
    renderedBaseText_ = link.base;
    renderedBase_ = link.base.empty() ? ParseWebUrl(pageUrl) : ParseWebUrl(link.base);
  }
  ProcessLink(pageUrl, renderedBase_ ? &*renderedBase_ : nullptr, level, found, pagePasses);
}

void TLinkExtractor::AnalyzeStylesheet(const std::string& sheetUrl, int32_t level,
                                       std::string_view css, bool imagesWanted) {
  inStylesheet_ = true;
  const ScopeExit done([this] { inStylesheet_ = false; });
  const std::optional<WebUrl> sheet = ParseWebUrl(sheetUrl);
  ScanCss(css, [&](const CssReference& reference) {
    FoundValue found;
    found.value = reference.url;
    found.attribute = reference.isImport ? "import" : "url";
    found.imageContext = !reference.isImport;
    found.isStylesheet = reference.isImport;
    ProcessLink(sheetUrl, sheet ? &*sheet : nullptr, level, found, imagesWanted);
  });
}

Expected<void, std::string> TLinkExtractor::AnalyzeEngineAnswer(const std::string& answerUrl,
                                                                int32_t level,
                                                                std::string_view body) {
  auto results = ReadEngineAnswer(*job_.engine, body);
  if (!results) return Unexpected(std::move(results).error());
  const bool pagePasses = pageFilter_.Passes(body);
  const std::optional<WebUrl> base = ParseWebUrl(answerUrl);
  pageTitle_.clear();
  for (const EngineResult& result : results.value()) {
    if (sink_.StopRequested()) break;
    FoundValue found;
    found.value = result.image;
    found.tag = "result";
    found.attribute = "image";
    found.imageContext = true;
    result_ = &result.about;
    const ScopeExit processed([this] { result_ = nullptr; });
    ProcessLink(answerUrl, base ? &*base : nullptr, level, found, pagePasses);
  }
  // An empty page is the last one. The first result page is the start URL, at level 1: the
  // depth is the number of result pages.
  if (!results.value().empty() && level < DepthSearchLevel && !sink_.StopRequested()) {
    const std::string next = EngineRequestUrl(*job_.engine, job_.keyword, level);
    if (seen_.Insert(next)) sink_.Follow(next, level + 1, 0);
  }
  return {};
}

bool TLinkExtractor::PassesJobRules(const std::string& url, std::string& type, LinkKind& kind,
                                    ImageEnd::Rule& refusedBy) const {
  const Tjobinfo& job = job_;
  refusedBy = ImageEnd::Rule::None;
  bool accept = kind == LinkKind::Page || kind == LinkKind::Stylesheet ||
                (kind == LinkKind::Image && job.filetypes.HasExtension(TrimControls(type))) ||
                (kind == LinkKind::UntypedImage && !job.filetypes.Empty());
  if (!accept) refusedBy = ImageEnd::Rule::Type;
  if (accept && job.bsearchengine) {
    if (job.enginekind == 1) {
      accept = url.find(job.keyword) != std::string::npos || url.find("100wm") != std::string::npos;
    } else if (job.enginekind == 2) {
      const bool resultsPage =
          url.find("start") != std::string::npos && url.find("imgurl") == std::string::npos;
      const bool thumbnail = url.find("q=tbn") != std::string::npos;
      accept = kind == LinkKind::Page && (resultsPage || thumbnail);
      if (accept && !resultsPage) {
        type = "jpg";  // a thumbnail, taken as an image
        kind = LinkKind::Image;
      }
    }
  }
  if (accept && StayOnSite && !job.bsearchengine) {
    accept = OnSite(linkSplitter_.HostName, job.sitedomain);
    if (!accept) refusedBy = ImageEnd::Rule::OffSite;
  }
  if (accept && (job.burlinclude || job.burlexclude)) {
    if (job.burlinclude) accept = ContainsAny(url, job.urlinclude);
    if (accept) accept = !ExcludedByUrlKeywords(job, url);
    if (!accept) refusedBy = ImageEnd::Rule::UrlFilter;
  }
  return accept;
}

TLinkFound TLinkExtractor::LinkOf(const std::string& url, LinkKind kind, const std::string& type,
                                  const std::string& pageUrl, const FoundValue& found,
                                  bool pagePasses) const {
  TLinkFound link;
  link.UrlFound = url;
  link.Kind = kind;
  link.TypeLink = type;
  link.FromUrl = pageUrl;
  link.HostName = linkSplitter_.HostName;
  link.UrlPath = linkSplitter_.PathDir;
  link.UrlPathWithFile = linkSplitter_.UrlPath;
  link.ExtraInfos = linkSplitter_.ExtraInfo;
  link.CountArea = found.countArea;
  link.ispass = pagePasses;
  link.Tag = found.tag;
  link.Attribute = found.attribute;
  link.ImageContext = found.imageContext;
  link.Alt = std::string(found.alt);
  link.PageTitle = pageTitle_;
  if (result_ != nullptr) link.Result = *result_;
  return link;
}

void TLinkExtractor::ProcessLink(const std::string& pageUrl, const WebUrl* base, int32_t level,
                                 const FoundValue& found, bool pagePasses) {
  const int32_t countArea = found.countArea;
  ResolvedLink resolved = queryCharset_.empty()
                              ? ResolveLink(base, found.value)
                              : ResolveLink(base, WithQueryInCharset(found.value, queryCharset_));
  // Only http and https links are fetched: mail, file and other schemes are never queued.
  if (resolved.url.empty() || resolved.scheme != LinkScheme::Web) return;
  // A link's password is neither written nor sent: the URL keeps its user name alone.
  if (resolved.url.find('@') != std::string::npos) resolved.url = WithoutPassword(resolved.url).url;
  if (!upgradedByBrowser_.empty()) {
    if (const auto upgraded = upgradedByBrowser_.find(resolved.url);
        upgraded != upgradedByBrowser_.end()) {
      resolved.url = upgraded->second;
    }
  }
  std::string type = LinkType(resolved.url);
  const bool namesImage = IsImageTypeName(ImageTypeName(type));
  LinkKind kind = found.isStylesheet ? LinkKind::Stylesheet
                  : type == "htm"    ? LinkKind::Page
                  : namesImage       ? LinkKind::Image
                                     : LinkKind::Other;
  // Where only an image can stand, a URL without an image extension (/photo/123, pic.php)
  // is an image all the same; its content says which kind.
  // (A search engine's rules type its own links.)
  if (found.imageContext && (!job_.bsearchengine || job_.engine) && !namesImage) {
    type = kUntypedImage;
    kind = LinkKind::UntypedImage;
  }
  // Nor is a link whose type cannot be told.
  if (type == "unknown") return;
  const std::string& url = resolved.url;
  linkSplitter_.Crack(url);
  ImageEnd::Rule refusedBy = ImageEnd::Rule::None;
  if (!PassesJobRules(url, type, kind, refusedBy)) {
    const bool image = kind == LinkKind::Image || kind == LinkKind::UntypedImage;
    if (image && refusedBy != ImageEnd::Rule::None && pagePasses &&
        refusedImages_.insert(url).second) {
      sink_.ImageLinkRefused(LinkOf(url, kind, type, pageUrl, found, pagePasses), refusedBy);
    }
    return;
  }
  if (found.isFrame && kind == LinkKind::Page) {
    // A frame is part of the page that names it, at its level, its own frames too; fetched
    // once as a frame whatever else links to it (the count of frames a page bounds a chain).
    seen_.Insert(url);
    if (framesFollowed_.insert(url).second && level <= DepthSearchLevel && !sink_.StopRequested()) {
      sink_.FollowFrame(url, level, pagePasses);
    }
    return;
  }
  if (!seen_.Insert(url)) {
    // Reported once; but a page first seen deeper is followed from here when that is sooner.
    if (kind == LinkKind::Page && level < DepthSearchLevel && !sink_.StopRequested()) {
      const auto queued = pageLevels_.find(url);
      if (queued != pageLevels_.end() && queued->second > level + 1) {
        queued->second = level + 1;
        sink_.Follow(url, level + 1, countArea);
      }
    }
    return;
  }

  TLinkFound link = LinkOf(url, kind, type, pageUrl, found, pagePasses);
  if (!fetchedByUrl_.empty() && (kind == LinkKind::Image || kind == LinkKind::UntypedImage)) {
    if (const auto had = fetchedByUrl_.find(url); had != fetchedByUrl_.end()) {
      link.Fetched = had->second;
    }
  }
  sink_.LinkFound(link);
  if (sink_.ResultsOpen()) {
    if (link.WriteToFile == "x") {
      sink_.WriteResultLine("\"" + type + "\";\"" + url + "\"");
    } else if (!link.WriteToFile.empty()) {
      sink_.WriteResultLine(link.WriteToFile);
    }
  }
  if (kind == LinkKind::Stylesheet) {
    // A stylesheet and every one it imports are part of the page that loads them, at its
    // level: a chain ends at the seen-URL set and the count of stylesheets a page.
    if (level <= DepthSearchLevel && !sink_.StopRequested()) {
      sink_.FollowStylesheet(url, level, pagePasses);
    }
    return;
  }
  if (kind != LinkKind::Page || !link.FollowIfHtmlLink) return;
  if (found.isRefresh) {
    // A start page's refresh goes on at its level, as a redirect would.
    if (!sink_.StopRequested()) sink_.Follow(url, level, countArea);
    return;
  }
  if (level < DepthSearchLevel && !sink_.StopRequested()) {
    pageLevels_[url] = level + 1;
    sink_.Follow(url, level + 1, countArea);
  } else {
    pageLevels_.emplace(url, DepthSearchLevel + 1);
  }
}

}  // namespace trawlix
