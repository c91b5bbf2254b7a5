// Frame images: the header read before anything is decoded, and decoding.
//
// Properties: a header that reads has a real size; an image that decodes
// has a header, of the same format and size, and exactly its pixels.

#include "fuzz_support.h"
#include "image/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nimbet;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Result<ImageHeader> header = readImageHeader(input);
  if (header.ok()) NIMBET_FUZZ_CHECK(header->width > 0 && header->height > 0);
  // Small frames keep the fuzzer fast; the bound is checked, not the size.
  Result<DecodedImage> image = decodeImage(input, 256);
  if (image.ok()) {
    NIMBET_FUZZ_CHECK(header.ok());
    NIMBET_FUZZ_CHECK(image->width == header->width && image->height == header->height);
    NIMBET_FUZZ_CHECK(image->width <= 256 && image->height <= 256);
    NIMBET_FUZZ_CHECK(image->rgba.size() == static_cast<std::size_t>(image->width) * image->height * 4);
  }
  return 0;
}
