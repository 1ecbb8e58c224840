#pragma once

// The user's keyring (the Secret Service, through libsecret): the stand-in
// for the Windows per-user data protection. It holds one random 256-bit key
// per user, the secret of one item of a schema of ours, made on the first
// protection in the default collection.
//
// Never a prompt: secrets are searched for without unlocking anything, and
// the item is made only in an unlocked collection. Never a new bus: without
// a session bus address (DBUS_SESSION_BUS_ADDRESS, or the "bus" socket of
// the runtime folder) there is no keyring. Every call is bounded by
// kKeyringBound; a keyring that does not answer in time counts as failing.
// The key is never logged and never written anywhere else.

#include <chrono>
#include <string>

namespace tulmo::platform {

// Long enough for a keyring daemon that D-Bus starts on demand, short
// enough for start-up (the bus's own default is 25 s).
inline constexpr std::chrono::milliseconds kKeyringBound{4000};

enum class KeyringOutcome {
    Ok,         // `key` holds the 32 bytes
    NoKeyring,  // no session bus, no Secret Service, or no default collection
    Failed,     // locked, an error, no answer in time, or (reading) no key yet
};

struct KeyringKey {
    KeyringOutcome outcome = KeyringOutcome::Failed;
    std::string key;  // 32 bytes when Ok
};

// The key of the cloud sign-in file. With `create`, a missing key is made in
// the unlocked default collection.
KeyringKey cloud_file_key(bool create, std::chrono::milliseconds bound = kKeyringBound);

}  // namespace tulmo::platform
