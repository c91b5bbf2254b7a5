#pragma once
// The device credential the account service issued to this computer, kept
// in device.bin in the data folder: "dpapi1\n" and the credential JSON
// protected for the current user. Files of the older form "plain1\n" (the
// JSON in the clear) are still read, and saved again protected at once.
// Nothing is cached: every call reads the disk. Any thread; two writers never
// meet (one link task at a time).
//
// The credential is kept with the server base that issued it and is shown
// to that server only: a credential presented elsewhere would let any server
// a link or record names act as this computer.

#include <string>
#include <string_view>

#include "base/error.h"
#include "link/device_credential.h"
#include "platform/data_protection.h"

namespace nimbet {

struct storedCredential {
  deviceCredential device;
  // The normalised server base that issued it; empty when not known (a file
  // of an older version on a computer that is not paired).
  std::string issuer;

  bool valid() const { return device.valid(); }
  // It may be sent to `base` (a normalised server base).
  bool issuedBy(std::string_view base) const { return valid() && !issuer.empty() && issuer == base; }
};

// The stored credential; empty when none is stored or what is stored cannot
// be used (another user's or another computer's, damaged, incomplete). Fails
// ("无法读取设备凭据：…") when device.bin exists but cannot be read: a file
// locked for a moment must not unpair the computer, so every operation that
// needs the credential fails with it and changes nothing.
Result<storedCredential> readDeviceCredential(DataProtection& protection, std::string_view dataDir);

// Protects and stores the credential issued by `issuer`, replacing
// device.bin atomically. "设备凭据不完整" when a part is empty, "设备凭据无效"
// when a part is not UTF-8 text (it would not read back as it was); a
// protection failure leaves the old file as it was.
Error saveDeviceCredential(DataProtection& protection, std::string_view dataDir, std::string_view id,
                           std::string_view secret, std::string_view issuer);

// Forgets the credential and the paired server base (the records of the
// installed account pets stay). Failures are ignored.
void clearDeviceCredential(std::string_view dataDir);

// A server base is recorded as paired and a credential it issued is stored.
// Fails as readDeviceCredential does.
Result<bool> devicePaired(DataProtection& protection, std::string_view dataDir);

}  // namespace nimbet
