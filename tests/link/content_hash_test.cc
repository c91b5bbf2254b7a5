#include <gtest/gtest.h>

#include "link/pet_index.h"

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
  FileMap m{{"idle0.png", "0"}, {"B.png", "1"}, {"idle/0.png", "2"}, {"a.png", "3"}, {"idle-1.png", "4"}, {"\xC3\xA9.png", "5"}};
  std::vector<std::string> order;
  for (const auto& [path, _] : m) order.push_back(path);
  EXPECT_EQ(order, (std::vector<std::string>{"B.png", "a.png", "idle-1.png", "idle/0.png", "idle0.png", "\xC3\xA9.png"}));
}

}  // namespace
}  // namespace nimbet
