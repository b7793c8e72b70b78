/*
 * Puts the end of an image link into words for a person: EndText picks a phrase by the kind of
 * end, takes the rule's words from RuleName for a refusal, and adds the detail where there is one.
 */
#include "transport/image_facts.h"

namespace trawlix {

std::string_view RuleName(ImageEnd::Rule rule) {
  switch (rule) {
    case ImageEnd::Rule::None:
      return "";
    case ImageEnd::Rule::Type:
      return "type";
    case ImageEnd::Rule::Size:
      return "size";
    case ImageEnd::Rule::PixelSize:
      return "pixel size";
    case ImageEnd::Rule::UrlFilter:
      return "URL filter";
    case ImageEnd::Rule::OffSite:
      return "off site";
    case ImageEnd::Rule::RobotsTxt:
      return "robots.txt";
    case ImageEnd::Rule::Limit:
      return "limit";
    case ImageEnd::Rule::NotAnImage:
      return "not an image";
  }
  return "";
}

std::string EndText(const ImageFacts& image, const ImageEnd& end) {
  const size_t slash = image.path.rfind('/');
  // A path without a slash is taken whole; "out/a.png" gives "a.png".
  const std::string file = slash == std::string::npos ? image.path : image.path.substr(slash + 1);
  std::string text;
  switch (end.kind) {
    case ImageEnd::Kind::Saved:
      return "saved as " + file;
    case ImageEnd::Kind::AlreadyThere:
      return "already there as " + file;
    case ImageEnd::Kind::SameContent:
      return "the same content as " + file;
    case ImageEnd::Kind::Refused:
      text = "refused by " + std::string(RuleName(end.rule));
      break;
    case ImageEnd::Kind::Failed:
      text = "failed";
      break;
  }
  // Only refused and failed ends get here; the other kinds returned above, so their detail is not
  // shown.
  if (!end.detail.empty()) text += ": " + end.detail;
  return text;
}

}  // namespace trawlix
