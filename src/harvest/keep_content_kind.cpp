/*
 * The extension changes only when the bytes' kind is known and the name disagrees with it.
 */
#include "harvest/keep_stages.h"
#include "transport/image_download.h"

namespace trawlix {

void NameByContent(ImageFacts& image, const ImageFormat* detected) {
  if (detected != nullptr && !NamesFormat(image.path, *detected)) {
    image.path = WithExtension(image.path, detected->name);
  }
}

}  // namespace trawlix
