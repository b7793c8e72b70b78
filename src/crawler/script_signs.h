#pragma once

#include <string_view>

namespace trawlix {

// Whether a page shows signs of being built by its scripts, so that its static HTML holds
// less than a browser would show: an empty #__next, #root or #app mount element;
// __NEXT_DATA__ or __NUXT__ state; a custom element (a tag name with a hyphen) with nothing
// in it; IntersectionObserver or fetch( in an inline script; or an <img> that names no image
// (no src, or only a data: placeholder, and no srcset or lazy-loading attribute).
bool LooksScriptBuilt(std::string_view html);

}  // namespace trawlix
