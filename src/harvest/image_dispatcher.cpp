#include "harvest/image_dispatcher.h"

#include <algorithm>

#include "imaging/image_formats.h"
#include "platform/text.h"
#include "transport/crack_url.h"

namespace trawlix {

bool TUsedNames::Contains(std::string_view name) const {
  return folded_.count(FoldedAscii(name)) > 0;
}

void TUsedNames::Remove(std::string_view name) { folded_.erase(FoldedAscii(name)); }

void TUsedNames::Add(std::string_view name) { folded_.insert(FoldedAscii(name)); }

TImageDispatcher::TImageDispatcher(const Tjobinfo& job, DownloadSlots& slots, TImageQueue& queue,
                                   TImageDownloads& downloads, const MonotonicClock& clock,
                                   uint32_t seed)
    : job_(job),
      slots_(slots),
      queue_(queue),
      downloads_(downloads),
      clock_(clock),
      random_(seed) {}

namespace {

// The last segment of a path or URL when it ends in an image type's extension; empty if not.
std::string ImageNameOf(std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || FormatByExtension(name.substr(dot + 1)) == nullptr) {
    return {};
  }
  return std::string(name);
}

// An image CDN's URL names the picture in its query (/_next/image?url=%2Fimg%2Fphoto.jpg):
// that picture's name; empty when the query names none.
std::string NameFromQuery(std::string_view url) {
  const size_t question = url.find('?');
  if (question == std::string_view::npos) return {};
  std::string_view query = url.substr(question + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (const size_t equals = pair.find('='); equals != std::string_view::npos) {
      std::string name = ImageNameOf(PercentDecode(pair.substr(equals + 1)));
      if (!name.empty()) return name;
    }
    query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
  }
  return {};
}

}  // namespace

std::string TImageDispatcher::FileNameFromUrl(std::string_view url, int32_t enginekind) {
  std::string name(url.substr(static_cast<size_t>(LastCharPos('/', url))));
  if (const size_t q = name.find('?'); q != std::string::npos && q > 0) name.resize(q);
  // A last segment that names no image: the picture named in the query, if one is.
  if (ImageNameOf(name).empty()) {
    if (std::string fromQuery = NameFromQuery(url); !fromQuery.empty()) name = std::move(fromQuery);
  }
  if (enginekind == 2) {
    const size_t dot = name.find('.');
    const std::string base = dot == std::string::npos ? "" : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? name : name.substr(dot + 1);
    if (ext == "gif") name = base + ".jpg";
  }
  return name;
}

std::string TImageDispatcher::VisibleName(std::string_view urlName) {
  // Hidden names are where the folder's record and the downloads under way live.
  const size_t visible = urlName.find_first_not_of('.');
  std::string name =
      SafeFileName(urlName.substr(visible == std::string_view::npos ? urlName.size() : visible));
  return name;
}

std::string TImageDispatcher::UniqueName(std::string name) {
  std::uniform_int_distribution<int> prefix(0, 999);
  while (usednames.Contains(name)) {
    // The prefixed name still fits a file system's 255 bytes, its extension kept.
    std::string prefixed = std::to_string(prefix(random_));
    prefixed += name;
    name = SafeFileName(prefixed);
  }
  usednames.Add(name);
  return name;
}

std::string TImageDispatcher::NameFor(const std::string& wantedPath) {
  const size_t slash = wantedPath.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : wantedPath.substr(0, slash + 1);
  return folder + UniqueName(wantedPath.substr(slash + 1));
}

void TImageDispatcher::Tick(size_t allowed) {
  for (int32_t slot = 0; slot < kDownloadSlots && allowed > 0; ++slot) {
    std::atomic<int32_t>& flag = slots_[static_cast<size_t>(slot)];
    if (flag.load(std::memory_order_acquire) != 0) continue;
    // The oldest image whose time has come; one a server asked to wait for stays behind.
    const uint64_t now = clock_.NowMs();
    const auto ready = std::find_if(queue_.begin(), queue_.end(), [now](const QueuedImage& queued) {
      return queued.notBeforeMs <= now;
    });
    if (ready == queue_.end()) return;
    ImageRequest request = std::move(ready->request);
    queue_.erase(ready);
    ImageFacts& image = request.image;
    if (image.path.empty()) {  // a retry keeps the name it wants
      // The name its URL gives, never leaving the job folder; it is made unique only when
      // the image is kept (NameFor), so one the filters refuse or a copy takes none.
      image.path = job_.jobpath + "/" + VisibleName(FileNameFromUrl(image.url, job_.enginekind));
    }
    // A file of that name in the folder stays as it is: when the download is complete, it
    // takes that file as its own if the bytes are the same, and another name if not.
    flag.store(1, std::memory_order_relaxed);
    const Tjobinfo& job = job_;
    --allowed;
    downloads_.Start(std::move(request), slot, flag,
                     {.reuseCache = job.busecache,
                      .sizeFilter = job.bfilesize,
                      .minSize = job.minsize,
                      .maxSize = job.maxsize,
                      .agent = Agent,
                      .caFile = job.cafile,
                      .stallSeconds = job.imagetimeout,
                      .maxBytes = static_cast<int64_t>(job.maximagebytes) << 20,
                      .wantedTypes = job.filetypes,
                      .pixelLimits = {job.minpixels, job.maxpixels},
                      .manners = Manners});
  }
}

}  // namespace trawlix
