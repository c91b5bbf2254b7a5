#include "support/zip_builder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>

#include "base/path.h"
#include "platform/files.h"
#include "platform/fs.h"
#include "platform/zip_file.h"

namespace nimbet::fixture {

namespace {

struct Fill {
  std::uint64_t size;
  char byte;
  std::uint64_t pos = 0;
  zip_error_t error;
};

zip_int64_t fillSource(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* f = static_cast<Fill*>(user);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      f->pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const zip_uint64_t n = std::min<zip_uint64_t>(len, f->size - f->pos);
      std::memset(data, f->byte, n);
      f->pos += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = f->size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&f->error, data, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&f->error);
      delete f;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      return -1;
  }
}

zip_source_t* fillSourceFor(zip_t* za, std::uint64_t size, char byte) {
  auto* f = new Fill{size, byte, 0, {}};
  zip_error_init(&f->error);
  zip_source_t* src = zip_source_function(za, fillSource, f);
  if (src == nullptr) {
    zip_error_fini(&f->error);
    delete f;
  }
  return src;
}

std::uint16_t get16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t get32(const std::string& b, std::size_t at) { return get16(b, at) | std::uint32_t{get16(b, at + 2)} << 16; }
void put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put16(std::string& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

constexpr std::uint16_t kUnicodePathField = 0x7075;
// An id no reader gives a meaning, for the field libzip will not write.
constexpr std::uint16_t kUnicodePathStandIn = 0x4E42;
constexpr std::uint16_t kUtf8Flag = 0x0800;

struct Located {
  std::size_t central = 0;
  std::size_t local = 0;
  std::size_t data = 0;
  std::uint32_t compressed = 0;
};

// Rewrites the id of the first extra field `from` in b[at, at + size).
bool renameExtraField(std::string& b, std::size_t at, std::size_t size, std::uint16_t from, std::uint16_t to) {
  for (std::size_t i = at; i + 4 <= at + size; i += 4 + get16(b, i + 2)) {
    if (get16(b, i) == from) {
      put16(b, i, to);
      return true;
    }
  }
  return false;
}

// Finds the entry's records by walking the central directory.
bool locate(const std::string& b, const std::string& name, Located& out) {
  const std::size_t eocd = b.rfind(std::string("PK\x05\x06", 4));
  if (eocd == std::string::npos) return false;
  std::size_t at = get32(b, eocd + 16);
  const std::uint16_t count = get16(b, eocd + 10);
  for (std::uint16_t i = 0; i < count; ++i) {
    if (get32(b, at) != 0x02014b50) return false;
    const std::uint16_t n = get16(b, at + 28), e = get16(b, at + 30), c = get16(b, at + 32);
    if (b.compare(at + 46, n, name) == 0 && n == name.size()) {
      out.central = at;
      out.local = get32(b, at + 42);
      out.compressed = get32(b, at + 20);
      out.data = out.local + 30 + get16(b, out.local + 26) + get16(b, out.local + 28);
      return true;
    }
    at += 46 + n + e + c;
  }
  return false;
}

std::string load(const std::string& path) {
  Result<std::string> bytes = readFile(pathFromUtf8(path));
  EXPECT_TRUE(bytes.ok()) << bytes.error().text();
  return bytes.ok() ? bytes.value() : std::string();
}

void store(const std::string& path, const std::string& bytes) {
  Result<FilePtr> f = openFile(pathFromUtf8(path), "wb");
  ASSERT_TRUE(f.ok()) << f.error().text();
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f.value().get()), bytes.size()) << path;
  ASSERT_FALSE(closeFile(f.value(), pathFromUtf8(path)).failed()) << path;
}

void append16(std::string& b, std::uint16_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>(v >> 8);
}
void append32(std::string& b, std::uint32_t v) {
  append16(b, static_cast<std::uint16_t>(v & 0xFFFF));
  append16(b, static_cast<std::uint16_t>(v >> 16));
}

// Raw deflate data of `size` zero bytes, written out directly rather than by
// a compressor: one block with the fixed Huffman codes holding 258 literal
// zeros and then copies of 258 bytes from 258 back (20 bits each; copies that
// do not overlap themselves inflate many times faster than copies from one
// byte back), so that an entry of hundreds of megabytes costs the test almost
// nothing to build.
std::string deflatedZeros(std::uint64_t size) {
  std::string out;
  std::uint32_t pending = 0;
  int pendingBits = 0;
  // Bits go out least significant first.
  auto put = [&](std::uint32_t value, int count) {
    pending |= value << pendingBits;
    pendingBits += count;
    for (; pendingBits >= 8; pendingBits -= 8, pending >>= 8) out += static_cast<char>(pending & 0xFF);
  };
  // Huffman codes are sent most significant bit first, extra bits as numbers.
  auto reversed = [](std::uint32_t code, int length) {
    std::uint32_t r = 0;
    for (int i = 0; i < length; ++i) r |= ((code >> i) & 1u) << (length - 1 - i);
    return r;
  };
  const std::uint32_t literalZero = reversed(0x30, 8);
  // Length 258 (symbol 285), then distance code 16 with 7 extra bits: 257 + 1.
  const std::uint32_t copy = reversed(0xC5, 8) | reversed(16, 5) << 8 | 1u << 13;
  put(1, 1);  // the last block
  put(1, 2);  // fixed Huffman codes
  std::uint64_t left = size;
  for (int i = 0; i < 258 && left > 0; ++i, --left) put(literalZero, 8);
  for (; left >= 258; left -= 258) put(copy, 20);
  for (; left > 0; --left) put(literalZero, 8);
  put(0, 7);  // end of block
  if (pendingBits > 0) put(0, 8 - pendingBits);
  return out;
}

std::uint32_t crcOfZeros(std::uint64_t size) {
  const std::string chunk(1 << 20, '\0');
  const uLong chunkCrc = crc32(0L, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
  uLong crc = 0;
  for (; size >= chunk.size(); size -= chunk.size()) {
    crc = crc32_combine(crc, chunkCrc, static_cast<z_off_t>(chunk.size()));
  }
  return static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(size)));
}

// A zip archive of one deflated entry "zeros" of `size` zero bytes, for
// zip_source_zip to copy as it stands into the archives that need it.
std::string zeroSeedArchive(std::uint64_t size) {
  const std::string data = deflatedZeros(size);
  const std::uint32_t crc = crcOfZeros(size);
  const std::string name = "zeros";
  auto common = [&](std::string& b) {
    append16(b, 20);    // version needed
    append16(b, 0);     // flags
    append16(b, 8);     // deflate
    append16(b, 0);     // time
    append16(b, 0x21);  // date: 1980-01-01
    append32(b, crc);
    append32(b, static_cast<std::uint32_t>(data.size()));
    append32(b, static_cast<std::uint32_t>(size));
    append16(b, static_cast<std::uint16_t>(name.size()));
    append16(b, 0);  // extra field
  };
  std::string b = "PK\x03\x04";
  common(b);
  b += name + data;
  const std::size_t central = b.size();
  b += "PK\x01\x02";
  append16(b, 20);  // made by
  common(b);
  append16(b, 0);  // comment
  append16(b, 0);  // disk
  append16(b, 0);  // internal attributes
  append32(b, 0);  // external attributes
  append32(b, 0);  // local header offset
  b += name;
  const std::size_t end = b.size();
  b += "PK\x05\x06";
  append16(b, 0);
  append16(b, 0);
  append16(b, 1);
  append16(b, 1);
  append32(b, static_cast<std::uint32_t>(end - central));
  append32(b, static_cast<std::uint32_t>(central));
  append16(b, 0);
  return b;
}

}  // namespace

struct ZipBuilder::Entry {
  enum class Kind { data, fill, zeros, dir };
  Entry(Kind k, std::string n) : kind(k), name(std::move(n)) {}
  Kind kind;
  std::string name;
  std::string data;
  std::uint64_t size = 0;
  char byte = 0;
  bool store = false;
  bool hasAttributes = false;
  std::uint8_t opsys = 0;
  std::uint32_t attributes = 0;
  std::string unicodePath;  // empty: no Unicode Path field
};

ZipBuilder::ZipBuilder() {
  scratch_ = utf8Path(std::filesystem::temp_directory_path() / pathFromUtf8("nimbet-zipseed-" + randomDecimal()));
  std::error_code ec;
  std::filesystem::create_directories(pathFromUtf8(scratch_), ec);
}

ZipBuilder::~ZipBuilder() {
  for (auto& [_, za] : seeds_) zip_discard(za);
  std::error_code ec;
  std::filesystem::remove_all(pathFromUtf8(scratch_), ec);
}

ZipBuilder& ZipBuilder::file(const std::string& name, const std::string& data, bool store) {
  Entry e{Entry::Kind::data, name};
  e.data = data;
  e.size = data.size();
  e.store = store;
  entries_.push_back(std::move(e));
  return *this;
}

ZipBuilder& ZipBuilder::filled(const std::string& name, std::uint64_t size, char byte) {
  Entry e{Entry::Kind::fill, name};
  e.size = size;
  e.byte = byte;
  entries_.push_back(std::move(e));
  return *this;
}

ZipBuilder& ZipBuilder::zeros(const std::string& name, std::uint64_t size) {
  Entry e{Entry::Kind::zeros, name};
  e.size = size;
  entries_.push_back(std::move(e));
  return *this;
}

ZipBuilder& ZipBuilder::dir(const std::string& name) {
  entries_.push_back(Entry{Entry::Kind::dir, name});
  return *this;
}

ZipBuilder& ZipBuilder::attributes(std::uint8_t opsys, std::uint32_t attributes) {
  entries_.back().hasAttributes = true;
  entries_.back().opsys = opsys;
  entries_.back().attributes = attributes;
  return *this;
}

ZipBuilder& ZipBuilder::unicodePath(const std::string& utf8Name) {
  entries_.back().unicodePath = utf8Name;
  return *this;
}

zip_t* ZipBuilder::seedFor(std::uint64_t size) {
  for (auto& [s, za] : seeds_) {
    if (s == size) return za;
  }
  if (size >= 0xFFFFFFFFu) {
    ADD_FAILURE() << "zeros entries stay below 4 GiB";
    return nullptr;
  }
  const std::string path = scratch_ + "/seed-" + std::to_string(size) + ".zip";
  store(path, zeroSeedArchive(size));
  Error err;
  zip_t* r = openZipArchive(pathFromUtf8(path), ZIP_RDONLY, err);
  if (r != nullptr) seeds_.emplace_back(size, r);
  return r;
}

bool ZipBuilder::write(const std::string& path) {
  Error err;
  zip_t* za = openZipArchive(pathFromUtf8(path), ZIP_CREATE | ZIP_TRUNCATE, err);
  if (za == nullptr) {
    ADD_FAILURE() << "zip_open " << path << ": " << err.text();
    return false;
  }
  auto fail = [&](const std::string& what) {
    ADD_FAILURE() << what << ": " << zip_strerror(za);
    zip_discard(za);
    return false;
  };
  bool unicodePaths = false;
  for (const Entry& e : entries_) {
    zip_int64_t idx = -1;
    // Byte for byte: libzip flags valid non-ASCII UTF-8 names as UTF-8
    // itself, and refuses to flag names with control characters.
    const zip_flags_t encoding = ZIP_FL_ENC_RAW;
    if (e.kind == Entry::Kind::dir) {
      idx = zip_dir_add(za, e.name.c_str(), encoding);
    } else {
      zip_source_t* src = nullptr;
      if (e.kind == Entry::Kind::data) {
        src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
      } else if (e.kind == Entry::Kind::fill) {
        src = fillSourceFor(za, e.size, e.byte);
      } else {
        zip_t* seed = seedFor(e.size);
        if (seed == nullptr) return fail("seed " + e.name);
        src = zip_source_zip(za, seed, 0, 0, 0, -1);
      }
      if (src == nullptr) return fail("source " + e.name);
      idx = zip_file_add(za, e.name.c_str(), src, encoding);
      if (idx < 0) {
        zip_source_free(src);
        return fail("add " + e.name);
      }
      if (e.kind != Entry::Kind::zeros) {
        zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), e.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 e.kind == Entry::Kind::fill ? 1 : 0);
      }
    }
    if (idx < 0) return fail("add " + e.name);
    if (e.hasAttributes) {
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, e.opsys, e.attributes);
    }
    if (!e.unicodePath.empty()) {
      // Version 1, the CRC-32 of the stored name, the name in UTF-8.
      std::string field(5, '\0');
      field[0] = 1;
      put32(field, 1, static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(e.name.data()),
                                                       static_cast<uInt>(e.name.size()))));
      field += e.unicodePath;
      if (zip_file_extra_field_set(za, static_cast<zip_uint64_t>(idx), kUnicodePathStandIn, ZIP_EXTRA_FIELD_NEW,
                                   reinterpret_cast<const zip_uint8_t*>(field.data()),
                                   static_cast<zip_uint16_t>(field.size()), ZIP_FL_CENTRAL | ZIP_FL_LOCAL) != 0) {
        return fail("extra field " + e.name);
      }
      unicodePaths = true;
    }
  }
  if (zip_close(za) != 0) return fail("close " + path);
  if (unicodePaths) {
    std::string b = load(path);
    for (const Entry& e : entries_) {
      if (e.unicodePath.empty()) continue;
      Located at;
      const bool patched = locate(b, e.name, at) &&
                           renameExtraField(b, at.central + 46 + get16(b, at.central + 28), get16(b, at.central + 30),
                                            kUnicodePathStandIn, kUnicodePathField) &&
                           renameExtraField(b, at.local + 30 + get16(b, at.local + 26), get16(b, at.local + 28),
                                            kUnicodePathStandIn, kUnicodePathField);
      if (!patched) {
        ADD_FAILURE() << "Unicode Path field of " << e.name << " not found in " << path;
        return false;
      }
    }
    store(path, b);
  }
  return true;
}

void patchUncompressedSize(const std::string& archive, const std::string& name, std::uint32_t size) {
  std::string b = load(archive);
  Located at;
  ASSERT_TRUE(locate(b, name, at)) << name;
  put32(b, at.central + 24, size);
  put32(b, at.local + 22, size);
  store(archive, b);
}

void clearUtf8Flag(const std::string& archive, const std::string& name) {
  std::string b = load(archive);
  Located at;
  ASSERT_TRUE(locate(b, name, at)) << name;
  put16(b, at.central + 8, static_cast<std::uint16_t>(get16(b, at.central + 8) & ~kUtf8Flag));
  put16(b, at.local + 6, static_cast<std::uint16_t>(get16(b, at.local + 6) & ~kUtf8Flag));
  store(archive, b);
}

void corruptEntryData(const std::string& archive, const std::string& name) {
  std::string b = load(archive);
  Located at;
  ASSERT_TRUE(locate(b, name, at)) << name;
  ASSERT_GT(at.compressed, 0u);
  b[at.data + at.compressed - 1] ^= 0x5A;
  store(archive, b);
}

}  // namespace nimbet::fixture

namespace nimbet::fixture {

namespace {

struct SharedArchives {
  std::string dir;
  std::string paths[2];
  SharedArchives() {
    dir = utf8Path(std::filesystem::temp_directory_path() / pathFromUtf8("nimbet-shared-" + randomDecimal()));
    std::error_code ec;
    std::filesystem::create_directories(pathFromUtf8(dir), ec);
    ZipBuilder zip;
    zip.file("manifest.json", "{}").dir("a").file("a", "");
    for (int i = 3; i < 10'000; ++i) zip.file("f/" + std::to_string(i), "", /*store=*/true);
    paths[0] = dir + "/10000.petpack";
    zip.write(paths[0]);
    zip.dir("one-more");
    paths[1] = dir + "/10001.petpack";
    zip.write(paths[1]);
  }
  ~SharedArchives() {
    std::error_code ec;
    std::filesystem::remove_all(pathFromUtf8(dir), ec);
  }
};

}  // namespace

const std::string& tenThousandEntryArchive(bool oneMore) {
  static SharedArchives shared;
  return shared.paths[oneMore ? 1 : 0];
}

}  // namespace nimbet::fixture
