// ZEPR_CipherData: the stored form of a sign-in password of the online
// service, as the family's programs keep it in their preference files
// ("ZePLoginPassword"), and its decipherment. Version 2 is the only form:
//
//   stored value = base64( nonce[12] || ciphertext || tag[16] )   (a string;
//                  a data value holds the same bytes without base64)
//   cipher       = AES-128-GCM, no additional data
//   key          = PBKDF2-HMAC-SHA256(passphrase, salt "ZEPR_CipherData/2",
//                  10000 iterations), first 16 bytes
//   passphrase   = the setting ZEP_SIGNIN_PASSPHRASE
//
// A wrong key, a changed byte, a bad base64 text or another version give no
// plaintext: the tag makes every tampering visible instead of yielding a
// garbled password. The plaintext lives only in a Secret, which is wiped
// when it goes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Plist.h"
#include "platform/sorrel/Secret.h"

namespace sorrel {

inline constexpr int kZEPRCipherVersion = 2;
// Longer stored values are no password of ours and are refused unread.
inline constexpr size_t kMaxCiphertextBytes = 4096;

class ZEPR_CipherData {
 public:
  // initWithCiphertext:version: with the passphrase of the settings.
  ZEPR_CipherData(const platform::PlistValue& ciphertext, int version);
  ZEPR_CipherData(const platform::PlistValue& ciphertext, int version, std::string passphrase);

  // The password, or nothing when it cannot be deciphered.
  std::optional<Secret> plaintext() const;

  // The stored form of a password (for the programs that keep sign-ins, and
  // the support tool); nothing for an unknown version or an empty passphrase.
  static std::optional<std::string> ciphertextWithPlaintext(std::string_view plaintext, int version,
                                                            std::string_view passphrase);

 private:
  platform::PlistValue ciphertext_;
  int version_;
  std::string passphrase_;
};

// The setting ZEP_SIGNIN_PASSPHRASE (empty when it is not set).
std::string signInPassphrase();

}  // namespace sorrel
