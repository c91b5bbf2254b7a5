/*
 * Tests contentHashForFiles against a fixed digest. It checks that the hash is the SHA-256 of
 * "path\thash\n" lines sorted by path, so the order in which files were added never changes it.
 */
#include <gtest/gtest.h>

#include "link/pet_index.h"
#include "platform/crypto.h"

namespace nimbet {
namespace {

TEST(ContentHash, WorkedExampleAndOrderIndependence) {
  FileMap m;
  m["manifest.json"] = "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a";
  m["a.png"] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(contentHashForFiles(m), "6cc786941f601afc8be61159231e463b93627939723ca02d7c32aa89172f50c4");
  FileMap swapped;
  swapped["a.png"] = m["a.png"];
  swapped["manifest.json"] = m["manifest.json"];
  EXPECT_EQ(contentHashForFiles(swapped), contentHashForFiles(m));
}

TEST(ContentHash, PathsSortAsUnsignedBytes) {
  const std::string h(64, 'a');
  // Unsigned byte order puts uppercase before lowercase, '-' and '/' before '0', and the lead byte
  // 0xC3 after all ASCII.
  FileMap m{{"idle0.png", h}, {"B.png", h}, {"idle/0.png", h}, {"a.png", h}, {"idle-1.png", h}, {"\xC3\xA9.png", h}};
  std::string stream;
  for (const char* path : {"B.png", "a.png", "idle-1.png", "idle/0.png", "idle0.png", "\xC3\xA9.png"}) {
    stream += std::string(path) + "\t" + h + "\n";
  }
  EXPECT_EQ(contentHashForFiles(m), sha256Hex(stream));
}

}  // namespace
}  // namespace nimbet
