#pragma once
// The fixed limits of a pet pack, in one place for everything that reads
// packs, indexes and frames: the importer, the index check, the hashers and
// the frame loader.

#include <cstddef>
#include <cstdint>

namespace nimbet {

// Files in one pack (directory entries of an archive count too) and their
// decompressed total.
inline constexpr std::size_t kMaxPackFiles = 10'000;
inline constexpr std::int64_t kMaxPackBytes = 536'870'912;  // 512 MiB

// The pet folder check: animations, frame references, the side of a frame
// and the pixels of all distinct frames decoded.
inline constexpr std::size_t kMaxPackAnimations = 32;
inline constexpr std::size_t kMaxPackFrameRefs = 4096;
inline constexpr std::int32_t kMaxPackFrameSide = 1024;
inline constexpr std::int64_t kMaxPackDecodedPixels = 200'000'000;

}  // namespace nimbet
