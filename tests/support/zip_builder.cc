#include "support/zip_builder.h"

#include <gtest/gtest.h>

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

struct Located {
  std::size_t central = 0;
  std::size_t local = 0;
  std::size_t data = 0;
  std::uint32_t compressed = 0;
};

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

zip_t* ZipBuilder::seedFor(std::uint64_t size) {
  for (auto& [s, za] : seeds_) {
    if (s == size) return za;
  }
  const std::string path = scratch_ + "/seed-" + std::to_string(size) + ".zip";
  Error err;
  zip_t* w = openZipArchive(pathFromUtf8(path), ZIP_CREATE | ZIP_TRUNCATE, err);
  if (w == nullptr) return nullptr;
  zip_source_t* src = fillSourceFor(w, size, 0);
  const zip_int64_t idx = zip_file_add(w, "zeros", src, 0);
  // Level 1: zeros compress as well, much faster.
  zip_set_file_compression(w, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 1);
  if (zip_close(w) != 0) {
    zip_discard(w);
    return nullptr;
  }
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
  for (const Entry& e : entries_) {
    zip_int64_t idx = -1;
    if (e.kind == Entry::Kind::dir) {
      idx = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8);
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
      idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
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
  }
  if (zip_close(za) != 0) return fail("close " + path);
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
