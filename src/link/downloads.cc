// The two downloads, streamed to disk: a pet's whole archive and one file by
// its hash.

#include <limits>
#include <optional>

#include "base/format.h"
#include "base/path.h"
#include "base/text.h"
#include "base/texts.h"
#include "link/client.h"
#include "link/link_errors.h"
#include "platform/crypto.h"
#include "platform/output_file.h"

namespace nimbet {

namespace {

constexpr std::int64_t kMaxArchiveBytes = 536'870'912;
constexpr std::size_t kCopyBuffer = 256 * 1024;

// Copies at most `limit` bytes of the body into `file` (and `hash` when
// given). A failure to read the body is a transport failure. A failure to
// write the file (a full or failing disk) is not: the network is fine, and
// telling the user it is would send them after the wrong problem and have the
// download retried in vain.
Result<std::int64_t> copyBody(http::BodyReader& body, OutputFile& file, std::int64_t limit, Sha256* hash,
                              Progress* progress = nullptr) {
  std::vector<char> buffer(kCopyBuffer);
  std::int64_t copied = 0;
  while (copied < limit) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), limit - copied));
    Result<std::size_t> n = body.read(buffer.data(), want);
    if (!n.ok()) return requestFailed(n.error());
    if (n.value() == 0) break;
    if (Error e = file.write(buffer.data(), n.value())) return Error::wrap(format(Text::linkDownloadNotSaved, e), e);
    if (hash != nullptr) hash->update(buffer.data(), n.value());
    copied += static_cast<std::int64_t>(n.value());
    advance(progress, static_cast<std::int64_t>(n.value()));
  }
  return copied;
}

// A Content-Length header's value: digits only, or nothing.
std::optional<std::int64_t> parseContentLength(std::string_view text) {
  text = trimSpace(text);
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

Result<std::string> linkClient::downloadArchive(const ContextPtr& context, std::string_view petId,
                                                std::string_view destination, Progress* progress) const {
  http::Response response = NIMBET_TRY(exchange(context, "GET", {"pets", petId, "archive"}, std::nullopt, {}, {200}));
  if (progress != nullptr) {
    // The length the answer announces is the truest total there is; the
    // size the pet list declared stands when it announces none.
    const std::optional<std::int64_t> length = parseContentLength(response.headers.get("Content-Length"));
    if (length && *length > 0) progress->setTotal(*length);
  }
  OutputFile file = NIMBET_TRY(OutputFile::open(pathFromUtf8(destination), CreateMode::truncate, 0600));
  Result<std::int64_t> copied = copyBody(*response.body, file, kMaxArchiveBytes + 1, nullptr, progress);
  Error closed = file.close();
  if (!copied.ok()) return copied.error();
  if (closed) return closed;
  if (copied.value() > kMaxArchiveBytes) return Error::plain(Text::linkPackTooLarge);
  return std::string(trimSpace(response.headers.get("X-Content-Hash")));
}

Error linkClient::downloadBlob(const ContextPtr& context, std::string_view petId, std::string_view destination,
                               std::string_view relativePath, std::int64_t size, std::string_view sha256) const {
  http::Response response =
      NIMBET_TRY(exchange(context, "GET", {"pets", petId, "blob", sha256}, std::nullopt, {}, {200}));
  const fs::path path = pathFromUtf8(destination);
  OutputFile file = NIMBET_TRY(OutputFile::open(path, CreateMode::exclusive, 0644));
  const auto removeFile = [&] {
    std::error_code ignored;
    fs::remove(path, ignored);
  };
  Sha256 hash;
  // One byte more than announced is read, so that a longer body is noticed.
  const std::int64_t limit = size < std::numeric_limits<std::int64_t>::max() ? std::max<std::int64_t>(size, -1) + 1 : size;
  Result<std::int64_t> copied = copyBody(*response.body, file, limit, &hash);
  Error closed = file.close();
  if (!copied.ok()) {
    removeFile();
    return copied.error();
  }
  if (closed) {
    removeFile();
    return closed;
  }
  if (copied.value() != size || !equalFoldAscii(hash.finishHex(), sha256)) {
    removeFile();
    return Error::plain(format(Text::linkFileCheckFailed, relativePath));
  }
  return {};
}

}  // namespace nimbet
