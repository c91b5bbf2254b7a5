#include "account/credential_store.h"

#include <filesystem>

#include "base/json.h"
#include "base/path.h"
#include "link/link_state.h"
#include "link/wire_formats.h"
#include "platform/files.h"

#ifndef NIMBET_CREDENTIAL_ENTROPY
#error "NIMBET_CREDENTIAL_ENTROPY must be set by the build"
#endif

namespace nimbet {

namespace {

constexpr std::string_view kFileName = "device.bin";
constexpr std::string_view kProtectedHeader = "dpapi1\n";
constexpr std::string_view kPlainHeader = "plain1\n";
// A credential is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

// The second key of the protection. Files protected under another value read
// as no credential, so it never changes between versions.
constexpr std::string_view kEntropy = NIMBET_CREDENTIAL_ENTROPY;
static_assert(kEntropy.size() == 29, "the credential entropy is 29 ASCII bytes");

std::filesystem::path credentialPath(std::string_view dataDir) {
  return pathFromUtf8(dataDir) / pathFromUtf8(kFileName);
}

// The credential in a file's content, with whether it was stored in the
// clear; empty when the content holds no usable credential.
deviceCredential decodeContent(DataProtection& protection, std::string_view content, bool& plain) {
  plain = false;
  std::string json;
  if (content.starts_with(kProtectedHeader)) {
    Result<std::string> clear = protection.unprotect(content.substr(kProtectedHeader.size()), kEntropy);
    if (!clear.ok()) return {};
    json = std::move(clear).value();
  } else if (content.starts_with(kPlainHeader)) {
    json = std::string(content.substr(kPlainHeader.size()));
    plain = true;
  } else {
    return {};
  }
  Result<Json> value = parseJson(json);
  if (!value.ok()) return {};
  Result<deviceCredential> credential = decodeDeviceCredential(value.value());
  if (!credential.ok() || !credential->valid()) return {};
  return std::move(credential).value();
}

}  // namespace

Result<deviceCredential> readDeviceCredential(DataProtection& protection, std::string_view dataDir) {
  const std::filesystem::path path = credentialPath(dataDir);
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return deviceCredential{};
  // Anything but a file of a credential's size holds no credential.
  if (status.type() == std::filesystem::file_type::regular && std::filesystem::file_size(path, ec) > kMaxFileBytes &&
      !ec) {
    return deviceCredential{};
  }
  Result<std::string> content = readFile(path, kMaxFileBytes);
  if (!content.ok()) return content.error();
  bool plain = false;
  deviceCredential credential = decodeContent(protection, content.value(), plain);
  // A credential found in the clear is protected now rather than at the next
  // pairing; if that fails it is still usable as it is.
  if (plain && credential.valid()) (void)saveDeviceCredential(protection, dataDir, credential.ID, credential.Secret);
  return credential;
}

deviceCredential loadDeviceCredential(DataProtection& protection, std::string_view dataDir) {
  Result<deviceCredential> credential = readDeviceCredential(protection, dataDir);
  return credential.ok() ? std::move(credential).value() : deviceCredential{};
}

Error saveDeviceCredential(DataProtection& protection, std::string_view dataDir, std::string_view id,
                           std::string_view secret) {
  if (id.empty() || secret.empty()) return Error::plain("设备凭据不完整");
  const std::string json = encodeDeviceCredential({std::string(id), std::string(secret)});
  const std::string sealed = NIMBET_TRY(protection.protect(json, kEntropy));
  return writeFileAtomically(pathFromUtf8(dataDir), kFileName, ".device-", std::string(kProtectedHeader) + sealed);
}

void clearDeviceCredential(std::string_view dataDir) {
  std::error_code ignored;
  std::filesystem::remove(credentialPath(dataDir), ignored);
  (void)setPairedServerBase(dataDir, "");
}

bool devicePaired(DataProtection& protection, std::string_view dataDir) {
  if (readLinkStateFile(dataDir).PairedServerBase.empty()) return false;
  return loadDeviceCredential(protection, dataDir).valid();
}

}  // namespace nimbet
