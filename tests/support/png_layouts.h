#pragma once
// PNG fixtures in the layouts the project's own encoders never write: 16 bits
// per channel, Adam7 interlacing, a palette with transparency.

#include <string>

#include "imagekit/image_write.h"

namespace nimbet {

enum class PngKind { rgba8, rgba16, interlaced8, interlaced16, palette };

// A PNG of the image in the given layout. 16-bit samples get a low byte of
// their own, so that they are not just the 8-bit values widened.
std::string encodePngAs(const imagekit::Rgba8& img, PngKind kind);

}  // namespace nimbet
