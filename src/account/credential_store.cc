#include "account/credential_store.h"

#include <filesystem>

#include "base/format.h"
#include "base/json.h"
#include "base/json_write.h"
#include "base/path.h"
#include "base/text.h"
#include "base/texts.h"
#include "link/link_state.h"
#include "link/server_base.h"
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
// Beside "id" and "secret": the server base that issued them.
constexpr std::string_view kIssuerKey = "serverBase";

// The second key of the protection. Files protected under another value read
// as no credential, so it never changes between versions.
constexpr std::string_view kEntropy = NIMBET_CREDENTIAL_ENTROPY;
static_assert(kEntropy.size() == 29, "the credential entropy is 29 ASCII bytes");

std::filesystem::path credentialPath(std::string_view dataDir) {
  return pathFromUtf8(dataDir) / pathFromUtf8(kFileName);
}

// The credential in a file's content, with whether it was stored in the
// clear; empty when the content holds no usable credential.
storedCredential decodeContent(DataProtection& protection, std::string_view content, bool& plain) {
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
  storedCredential out;
  out.device = std::move(credential).value();
  JsonFields f(value.value(), "");
  f.text(kIssuerKey, out.issuer);
  if (f.failed()) return {};
  if (!out.issuer.empty()) {
    // Only a base the program itself could have written counts; anything
    // else is sent nowhere.
    Result<std::string> base = normalizeServerBase(out.issuer);
    out.issuer = base.ok() && base.value() == out.issuer ? std::move(base).value() : std::string();
  }
  return out;
}

std::string encodeContent(const deviceCredential& device, std::string_view issuer) {
  std::string json = encodeDeviceCredential(device);
  json.pop_back();  // the closing brace
  json += ",\"";
  json += kIssuerKey;
  json += "\":";
  appendJsonString(json, issuer);
  json += '}';
  return json;
}

}  // namespace

Result<storedCredential> readDeviceCredential(DataProtection& protection, std::string_view dataDir) {
  const std::filesystem::path path = credentialPath(dataDir);
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return storedCredential{};
  // Anything but a file of a credential's size holds no credential.
  if (status.type() == std::filesystem::file_type::regular && std::filesystem::file_size(path, ec) > kMaxFileBytes &&
      !ec) {
    return storedCredential{};
  }
  Result<std::string> content = readFile(path, kMaxFileBytes);
  if (!content.ok()) {
    return Error::wrap(format(Text::accountCredentialUnreadable, content.error().text()), content.error());
  }
  bool plain = false;
  storedCredential credential = decodeContent(protection, content.value(), plain);
  if (credential.valid() && credential.issuer.empty()) {
    // Files of older versions name no issuer: the base they were paired
    // with issued them.
    credential.issuer = readLinkStateFile(dataDir).PairedServerBase;
  }
  // A credential found in the clear is protected now rather than at the next
  // pairing; if that fails it is still usable as it is.
  if (plain && credential.valid()) {
    (void)saveDeviceCredential(protection, dataDir, credential.device.ID, credential.device.Secret, credential.issuer);
  }
  return credential;
}

Error saveDeviceCredential(DataProtection& protection, std::string_view dataDir, std::string_view id,
                           std::string_view secret, std::string_view issuer) {
  if (id.empty() || secret.empty()) return Error::plain(Text::accountCredentialIncomplete);
  // JSON carries text only: bytes that are not UTF-8 would come back changed.
  if (!isValidUtf8(id) || !isValidUtf8(secret) || !isValidUtf8(issuer)) {
    return Error::plain(Text::accountCredentialInvalid);
  }
  const std::string json = encodeContent({std::string(id), std::string(secret)}, issuer);
  const std::string sealed = NIMBET_TRY(protection.protect(json, kEntropy));
  return writeFileAtomically(pathFromUtf8(dataDir), kFileName, ".device-", std::string(kProtectedHeader) + sealed);
}

void clearDeviceCredential(std::string_view dataDir) {
  std::error_code ignored;
  std::filesystem::remove(credentialPath(dataDir), ignored);
  (void)setPairedServerBase(dataDir, "");
}

Result<bool> devicePaired(DataProtection& protection, std::string_view dataDir) {
  const std::string paired = readLinkStateFile(dataDir).PairedServerBase;
  if (paired.empty()) return false;
  const storedCredential credential = NIMBET_TRY(readDeviceCredential(protection, dataDir));
  return credential.issuedBy(paired);
}

}  // namespace nimbet
