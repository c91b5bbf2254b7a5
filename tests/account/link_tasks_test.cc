#include "account/link_tasks.h"

#include <gtest/gtest.h>

#include "pets/pack_limits.h"

namespace nimbet {
namespace {

constexpr std::uintmax_t MiB = 1024 * 1024;

TEST(DiskRoom, ThePetsTheLargestOnceMoreAndAMarginMustFit) {
  const std::vector<accountPet> pets = {{"a", "A", 0, 100 * MiB}, {"b", "B", 0, 300 * MiB}, {"c", "C", 0, 0}};
  struct Case {
    std::uintmax_t available;
    std::vector<accountPet> pets;
    bool room;
  };
  const Case cases[] = {
      {(100 + 300 + 300 + 256) * MiB, pets, true},
      {(100 + 300 + 300 + 256) * MiB - 1, pets, false},
      {256 * MiB, {}, true},
      {256 * MiB - 1, {{"c", "C", 0, 0}}, false},  // no size said: the margin still counts
      // A size beyond any pack counts as the largest pack, not as overflow.
      {2 * kMaxPackBytes + 256 * MiB, {{"x", "X", 0, INT64_MAX}}, true},
      {2 * kMaxPackBytes + 256 * MiB - 1, {{"x", "X", 0, INT64_MAX}}, false},
      {std::uintmax_t(1) << 40, {{"n", "N", 0, -5}}, true},
  };
  for (const Case& c : cases) {
    const Error e = diskRoomFor(c.available, c.pets);
    EXPECT_EQ(!e, c.room) << c.available << " " << e.text();
    if (e) {
      EXPECT_TRUE(e.text().starts_with("磁盘空间不足：")) << e.text();
    }
  }
}

}  // namespace
}  // namespace nimbet
