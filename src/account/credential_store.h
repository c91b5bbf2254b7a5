#pragma once
// The device credential the account service issued to this computer, kept
// in device.bin in the data folder: "dpapi1\n" and the credential JSON
// protected for the current user. Files of the older form "plain1\n" (the
// JSON in the clear) are still read, and saved again protected at once.
// Nothing is cached: every call reads the disk. Any thread; two writers never
// meet (one link task at a time).

#include <string_view>

#include "base/error.h"
#include "link/device_credential.h"
#include "platform/data_protection.h"

namespace nimbet {

// The stored credential; empty when none is stored or what is stored cannot
// be used (another user's or another computer's, damaged, incomplete). Fails
// only when device.bin exists but cannot be read: a file locked for a moment
// must not unpair the computer where a change depends on the answer.
Result<deviceCredential> readDeviceCredential(DataProtection& protection, std::string_view dataDir);

// readDeviceCredential with every failure taken as no credential.
deviceCredential loadDeviceCredential(DataProtection& protection, std::string_view dataDir);

// Protects and stores the credential, replacing device.bin atomically.
// "设备凭据不完整" when a part is empty; a protection failure leaves the old
// file as it was.
Error saveDeviceCredential(DataProtection& protection, std::string_view dataDir, std::string_view id,
                           std::string_view secret);

// Forgets the credential and the paired server base (the records of the
// installed account pets stay). Failures are ignored.
void clearDeviceCredential(std::string_view dataDir);

// A server base is recorded as paired and a usable credential is stored.
bool devicePaired(DataProtection& protection, std::string_view dataDir);

}  // namespace nimbet
