/*
 * Turns text into enciphered bytes and back with a key derived from a passphrase. A factory copies
 * its input into one of two malloc'ed blocks, and run fills the other block from it. Callers get
 * an object even when the work failed, so they have to look at the output, which is then nothing,
 * and may ask status for the reason.
 */
#include "Prj/records/AU_CipherData.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/foundation/Discard.h"
#include "platform/foundation/Settings.h"

namespace ostrand {
namespace {

// Resetting the struct after the free makes a second release harmless; copyInto, run and the
// destructor depend on that.
void release(sorrel::CSSM_DATA& data) {
  std::free(data.Data);
  data = sorrel::CSSM_DATA{};
}

// A malloc'ed copy, the way the framework's own blocks are held.
bool copyInto(sorrel::CSSM_DATA& data, const void* bytes, size_t size) {
  release(data);
  // The length is kept in 32 bits. A block of 4294967296 bytes would be recorded with length 0, so
  // larger sizes are refused, and the block stays empty.
  if (size == 0 || size > std::numeric_limits<uint32_t>::max()) return false;
  data.Data = static_cast<uint8_t*>(std::malloc(size));
  if (!data.Data) return false;
  std::memcpy(data.Data, bytes, size);
  data.Length = static_cast<uint32_t>(size);
  return true;
}

}  // namespace

std::optional<std::string> AU_CipherData::passphraseSetting() {
  auto value = platform::settings().string("AULOG_PASSPHRASE");
  // A setting that is present but empty counts as not set.
  if (!value || value->empty()) return std::nullopt;
  return value;
}

AU_CipherData::AU_CipherData(std::optional<std::string> password) {
  if (!password) password = passphraseSetting();
  // Remembers whether the argument or the setting gave a passphrase; run checks this before it
  // does any work.
  hasPassword_ = password.has_value();
  if (password) _password = std::move(*password);
}

AU_CipherData::~AU_CipherData() {
  // The text is wiped before release, which frees the block and clears the pointer.
  // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about to
  // be freed.
  if (_plaintext.Data) OPENSSL_cleanse(_plaintext.Data, _plaintext.Length);
  release(_plaintext);
  release(_ciphertext);
  OPENSSL_cleanse(_password.data(), _password.size());
}

std::unique_ptr<AU_CipherData> AU_CipherData::initWithPlaintext(const std::string& plaintext,
                                                                std::optional<std::string> password) {
  if (plaintext.empty()) return nullptr;
  // The constructor is private, so std::make_unique cannot be used here.
  std::unique_ptr<AU_CipherData> data(new AU_CipherData(std::move(password)));
  if (copyInto(data->_plaintext, plaintext.data(), plaintext.size())) data->encrypt();
  return data;
}

std::unique_ptr<AU_CipherData> AU_CipherData::initWithCiphertext(const platform::Bytes& ciphertext,
                                                                 std::optional<std::string> password) {
  if (ciphertext.empty()) return nullptr;
  std::unique_ptr<AU_CipherData> data(new AU_CipherData(std::move(password)));
  if (copyInto(data->_ciphertext, ciphertext.data(), ciphertext.size())) data->decrypt();
  return data;
}

std::unique_ptr<AU_CipherData> AU_CipherData::cipherDataWithPlaintext(const std::string& plaintext) {
  return initWithPlaintext(plaintext);
}

std::unique_ptr<AU_CipherData> AU_CipherData::cipherDataWithCiphertext(const platform::Bytes& ciphertext) {
  return initWithCiphertext(ciphertext);
}

std::optional<platform::Bytes> AU_CipherData::ciphertext() const {
  if (!_ciphertext.Data || _ciphertext.Length == 0) return std::nullopt;
  return platform::Bytes(_ciphertext.Data, _ciphertext.Data + _ciphertext.Length);
}

std::optional<std::string> AU_CipherData::plaintext() const {
  if (!_plaintext.Data) return std::nullopt;
  const char* text = reinterpret_cast<const char*>(_plaintext.Data);
  // The scan stops at the first zero byte or at Length, so it does not need a terminator. The five
  // bytes "ab", zero, "cd" give "ab".
  size_t length = 0;
  while (length < _plaintext.Length && text[length] != '\0') ++length;
  return std::string(text, length);
}

void AU_CipherData::encrypt() { run(true); }
void AU_CipherData::decrypt() { run(false); }

void AU_CipherData::run(bool encipher) {
  sorrel::CSSM_DATA& output = encipher ? _ciphertext : _plaintext;
  const sorrel::CSSM_DATA& input = encipher ? _plaintext : _ciphertext;
  // The old output goes first, so a repeated encrypt or decrypt neither leaks it nor leaves a
  // stale result behind when a later step fails.
  release(output);
  if (!hasPassword_) {
    status_ = sorrel::kSorrelInvalidArgument;
    return;
  }
  sorrel::CSSM_CSP_HANDLE handle = nullptr;
  status_ = sorrel::cdsaCspAttach(&handle);
  if (status_ != sorrel::CSSM_OK) return;
  sorrel::CSSM_KEY key;
  status_ = sorrel::cdsaDeriveKey(handle, _password.data(), _password.size(), sorrel::CSSM_ALGID_AES,
                                  sorrel::kAesKeyBits, &key);
  // The key is freed only if it was derived, while the detach below follows every successful
  // attach. Neither result is stored, so status_ keeps the outcome of the real work.
  if (status_ == sorrel::CSSM_OK) {
    status_ = encipher ? sorrel::cdsaEncrypt(handle, &key, &input, &output)
                       : sorrel::cdsaDecrypt(handle, &key, &input, &output);
    platform::discard(sorrel::cdsaFreeKey(handle, &key),
                      "releasing cannot change status_ of the steps above");
  }
  platform::discard(sorrel::cdsaCspDetach(handle), "detaching cannot change status_ of the steps above");
  // Whatever a failed step left in the output is dropped, so that ciphertext() and plaintext()
  // return nothing.
  if (status_ != sorrel::CSSM_OK) release(output);
}

}  // namespace ostrand
