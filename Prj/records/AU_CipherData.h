// The auto-update log's cipher wrapper over the framework's cdsa* functions:
// an instance enciphers or deciphers at once when it is made, and owns both
// byte blocks (released with free(), as the framework allocates them).
//
// The passphrase is the setting AULOG_PASSPHRASE (the bundle's Settings.plist
// or the environment); it is never built in and never logged. Without it
// nothing is enciphered or deciphered.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/FileIO.h"
#include "platform/sorrel/Cipher.h"

namespace ostrand {

class AU_CipherData {
 public:
  // Nothing for empty input; otherwise an instance whose output is empty
  // when the work failed. Without a passphrase argument the setting is used.
  static std::unique_ptr<AU_CipherData> cipherDataWithPlaintext(const std::string& plaintext);
  static std::unique_ptr<AU_CipherData> cipherDataWithCiphertext(const platform::Bytes& ciphertext);
  static std::unique_ptr<AU_CipherData> initWithPlaintext(const std::string& plaintext,
                                                          std::optional<std::string> password = {});
  static std::unique_ptr<AU_CipherData> initWithCiphertext(const platform::Bytes& ciphertext,
                                                           std::optional<std::string> password = {});
  ~AU_CipherData();
  AU_CipherData(const AU_CipherData&) = delete;
  AU_CipherData& operator=(const AU_CipherData&) = delete;

  // The enciphered bytes, or nothing.
  std::optional<platform::Bytes> ciphertext() const;
  // The deciphered bytes as UTF-8 text up to the first zero byte, or nothing.
  std::optional<std::string> plaintext() const;
  // The framework's status of the last encrypt or decrypt (0 success).
  sorrel::CSSM_RETURN status() const { return status_; }

  void encrypt();
  void decrypt();

  // The passphrase setting, if it is set.
  static std::optional<std::string> passphraseSetting();

 private:
  explicit AU_CipherData(std::optional<std::string> password);
  void run(bool encipher);

  sorrel::CSSM_DATA _plaintext;
  sorrel::CSSM_DATA _ciphertext;
  std::string _password;
  bool hasPassword_ = false;
  sorrel::CSSM_RETURN status_ = 0;
};

}  // namespace ostrand
