/*
 * Turns a stored password value into its plaintext and back, with AES-128-GCM through OpenSSL.
 * Both directions check the version, derive the key from the passphrase and work on one buffer
 * laid out as nonce, ciphertext and tag; base64 is the outer layer for string values. The key
 * derivation remembers its last result in a process-wide entry behind a mutex. Every failure these
 * two report, from bad base64 to a tag that does not match, comes back as the same empty optional.
 */
#include "platform/sorrel/CipherData.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Settings.h"

namespace sorrel {
namespace {

constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
constexpr size_t kKeyBytes = 16;
// Rounds and salt go into the key of every stored value, so a change to either makes the existing
// ones undecipherable.
constexpr int kIterations = 10000;
constexpr std::string_view kSalt = "ZEPR_CipherData/2";

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// The key, wiped by its owner.
struct Key {
  std::array<unsigned char, kKeyBytes> bytes{};
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// The last passphrase and its key. The salt is fixed, so the key depends on
// the passphrase alone, and the preferences hold several passwords under one
// passphrase: the rounds are paid once per passphrase, not once per password.
struct LastKey {
  std::mutex mutex;
  std::string passphrase;
  Key key;
  ~LastKey() { OPENSSL_cleanse(passphrase.data(), passphrase.size()); }
};

// An empty passphrase never gives a key, and an empty last.passphrase means that nothing is
// remembered yet. The lock covers the rounds as well, so a thread waiting with the same passphrase
// then finds the key ready.
bool deriveKey(std::string_view passphrase, Key& key) {
  if (passphrase.empty()) return false;
  static LastKey last;
  std::lock_guard lock(last.mutex);
  if (!last.passphrase.empty() && last.passphrase == passphrase) {
    key.bytes = last.key.bytes;
    return true;
  }
  if (PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()),
                        reinterpret_cast<const unsigned char*>(kSalt.data()), static_cast<int>(kSalt.size()),
                        kIterations, EVP_sha256(), static_cast<int>(key.bytes.size()), key.bytes.data()) != 1)
    return false;
  // Reached only after a successful derivation, so the remembered passphrase and key stay a
  // matching pair. The wipe comes first because assign may release the old buffer.
  OPENSSL_cleanse(last.passphrase.data(), last.passphrase.size());
  last.passphrase.assign(passphrase);
  last.key.bytes = key.bytes;
  return true;
}

std::optional<std::vector<unsigned char>> fromBase64(std::string_view text) {
  // Base64 without line breaks, as we write it; padding is required.
  if (text.empty() || text.size() % 4 != 0 || text.size() > kMaxCiphertextBytes) return std::nullopt;
  std::vector<unsigned char> out(text.size() / 4 * 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock gives three bytes for every four characters and counts padding as zero bytes:
  // "TQ==" gives n = 3, pad = 2 and one real byte. Left in, the zeros would shift the place where
  // the tag is looked for.
  size_t pad = 0;
  if (text.back() == '=') ++pad;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

std::string toBase64(const std::vector<unsigned char>& bytes) {
  // Four characters for every three bytes, rounded up, plus the NUL that EVP_EncodeBlock writes:
  // 28 bytes need 40 characters and a buffer of 41.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

std::string signInPassphrase() { return platform::settings().string("ZEP_SIGNIN_PASSPHRASE", ""); }

ZEPR_CipherData::ZEPR_CipherData(const platform::PlistValue& ciphertext, int version)
    : ZEPR_CipherData(ciphertext, version, signInPassphrase()) {}

ZEPR_CipherData::ZEPR_CipherData(const platform::PlistValue& ciphertext, int version, std::string passphrase)
    : ciphertext_(ciphertext), version_(version), passphrase_(std::move(passphrase)) {}

std::optional<Secret> ZEPR_CipherData::plaintext() const {
  if (version_ != kZEPRCipherVersion) return std::nullopt;
  std::vector<unsigned char> bytes;
  if (const std::string* text = ciphertext_.string()) {
    auto decoded = fromBase64(*text);
    if (!decoded) return std::nullopt;
    bytes = std::move(*decoded);
  } else if (const platform::Bytes* data = ciphertext_.data()) {
    if (data->size() > kMaxCiphertextBytes) return std::nullopt;
    bytes.assign(data->begin(), data->end());
  } else {
    return std::nullopt;
  }
  // 28 bytes are a nonce and a tag around an empty password; with anything shorter the unsigned
  // subtraction for body would wrap around.
  if (bytes.size() < kNonceBytes + kTagBytes) return std::nullopt;
  Key key;
  if (!deriveKey(passphrase_, key)) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  const size_t body = bytes.size() - kNonceBytes - kTagBytes;
  // One spare byte, so that an empty password still has a buffer to write to.
  Secret plain(body + 1);
  int len = 0;
  int tail = 0;
  // The nonce length is set after choosing the cipher and before giving key and nonce. The tag
  // must be in place before the final step, which compares it; until that succeeds, plain holds
  // unverified bytes.
  bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), bytes.data()) == 1 &&
            EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                              bytes.data() + kNonceBytes, static_cast<int>(body)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes,
                                bytes.data() + kNonceBytes + body) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &tail) == 1;
  OPENSSL_cleanse(bytes.data(), bytes.size());
  if (!ok) return std::nullopt;
  plain.truncate(static_cast<size_t>(len + tail));
  return plain;
}

std::optional<std::string> ZEPR_CipherData::ciphertextWithPlaintext(std::string_view plaintext, int version,
                                                                    std::string_view passphrase) {
  if (version != kZEPRCipherVersion) return std::nullopt;
  // 3072 bytes encode to exactly 4096 characters, the most fromBase64 accepts, so the longest
  // password is 3072 - 28 = 3044 bytes.
  if (plaintext.size() + kNonceBytes + kTagBytes > kMaxCiphertextBytes / 4 * 3) return std::nullopt;
  Key key;
  if (!deriveKey(passphrase, key)) return std::nullopt;
  std::vector<unsigned char> out(kNonceBytes + plaintext.size() + kTagBytes);
  // All values under one passphrase share one key, and GCM must not see the same nonce twice with
  // a key, so each call draws a new one.
  if (RAND_bytes(out.data(), static_cast<int>(kNonceBytes)) != 1) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  int len = 0;
  int tail = 0;
  // Here the tag is fetched after the final step, which completes it, and goes right behind the
  // ciphertext: at offset 20 for a password of 8 bytes.
  bool ok = EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), out.data()) == 1 &&
            EVP_EncryptUpdate(ctx.get(), out.data() + kNonceBytes, &len,
                              reinterpret_cast<const unsigned char*>(plaintext.data()),
                              static_cast<int>(plaintext.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceBytes + len, &tail) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes,
                                out.data() + kNonceBytes + plaintext.size()) == 1;
  if (!ok) return std::nullopt;
  return toBase64(out);
}

}  // namespace sorrel
