#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace trawlix {

// What a stylesheet refers to.
struct CssReference {
  std::string url;        // escapes undone, blanks around it trimmed
  bool isImport = false;  // an @import: another stylesheet, not an image
};

// Finds the url(...) values of a stylesheet (or a style attribute) and its @import targets,
// outside comments and @font-face rules (fonts are no images), in order: quoted or not, with
// CSS escapes; of an image-set() (or -webkit-image-set()) the option of the largest
// resolution, a url() or a bare string.
// Linear in the text's size.
void ScanCss(std::string_view css, const std::function<void(const CssReference&)>& found);

}  // namespace trawlix
