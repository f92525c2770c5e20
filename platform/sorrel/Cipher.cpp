/*
 * Encrypts and decrypts whole buffers with AES-128-GCM under a passphrase, through OpenSSL. A
 * session holds the fetched cipher and a CSSM_KEY holds a malloc'ed copy of the passphrase; the
 * encrypt and decrypt calls take both and derive a key per block from the passphrase and the
 * block's salt. Derived keys sit in one process-wide table behind a mutex, shared by all handles.
 * A caller attaches, derives a key, encrypts or decrypts, frees the key and detaches last, since
 * freeing a key still asks for a handle.
 */
#include "platform/sorrel/Cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace sorrel {

// What a handle stands for: the one cipher this framework offers, looked up
// once per attachment.
struct CspSession {
  EVP_CIPHER* cipher = nullptr;
  ~CspSession() { EVP_CIPHER_free(cipher); }
};

namespace {

constexpr uint8_t kMagic[4] = {'S', 'R', 'L', 0x01};
constexpr size_t kAesKeyBytes = kAesKeyBits / 8;

struct CtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

// The AES key of one block, wiped when it goes.
struct BlockKey {
  uint8_t bytes[kAesKeyBytes] = {};
  ~BlockKey() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

bool validKey(const CSSM_KEY* key) {
  return key && key->algorithm == CSSM_ALGID_AES && key->keyBits == kAesKeyBits && key->Data &&
         key->Length > 0;
}

// The block keys of the last few blocks and what each came from. One run
// reads the log file several times and reads back what it wrote, and a
// tool may go over a few files in turn: the rounds are paid once per salt,
// not once per read. Keys are wiped when replaced and at exit.
struct DerivedBlockKey {
  std::vector<uint8_t> key;
  uint8_t salt[kSaltBytes] = {};
  uint32_t iterations = 0;
  uint64_t lastUse = 0;
  BlockKey blockKey;
  ~DerivedBlockKey() { OPENSSL_cleanse(key.data(), key.size()); }
};

// The state of deriveBlockKey, guarded by mutex. uses is the counter that stamps lastUse, so a
// larger stamp means a more recent use; unused entries keep stamp 0 and are therefore taken first.
struct RecentBlockKeys {
  std::mutex mutex;
  uint64_t uses = 0;
  std::array<DerivedBlockKey, 16> entries;
};

// Fills out with the AES key for this passphrase, salt and round count, from the table on a match
// and from PBKDF2 otherwise. The lock is held during the derivation too, so a second thread asking
// for the same key waits and then finds it. On failure the table stays as it was.
bool deriveBlockKey(const CSSM_KEY& key, const uint8_t* salt, uint32_t iterations, BlockKey& out) {
  static RecentBlockKeys recent;
  std::lock_guard lock(recent.mutex);
  auto& entries = recent.entries;
  // The lengths are compared before memcmp reads key.Length bytes, and the empty test skips
  // entries never filled. The round count is part of the match because other rounds give another
  // key for the same passphrase and salt.
  auto found = std::find_if(entries.begin(), entries.end(), [&](const DerivedBlockKey& e) {
    return e.iterations == iterations && !e.key.empty() && e.key.size() == key.Length &&
           std::memcmp(e.key.data(), key.Data, key.Length) == 0 && std::memcmp(e.salt, salt, kSaltBytes) == 0;
  });
  if (found == entries.end()) {
    if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(key.Data), static_cast<int>(key.Length), salt,
                          static_cast<int>(kSaltBytes), static_cast<int>(iterations), EVP_sha256(),
                          static_cast<int>(kAesKeyBytes), out.bytes) != 1)
      return false;
    // The least recently used entry makes room.
    found = std::min_element(
        entries.begin(), entries.end(),
        [](const DerivedBlockKey& a, const DerivedBlockKey& b) { return a.lastUse < b.lastUse; });
    // Wiped before assign, which may release the old buffer or leave the tail of a longer
    // passphrase behind.
    OPENSSL_cleanse(found->key.data(), found->key.size());
    found->key.assign(key.Data, key.Data + key.Length);
    std::memcpy(found->salt, salt, kSaltBytes);
    found->iterations = iterations;
    std::memcpy(found->blockKey.bytes, out.bytes, sizeof out.bytes);
  } else {
    std::memcpy(out.bytes, found->blockKey.bytes, sizeof out.bytes);
  }
  found->lastUse = ++recent.uses;
  return true;
}

// Big-endian whatever the host's byte order: 200000 is 0x00030D40 and becomes the bytes 00 03 0D
// 40.
void putU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Each byte is widened to uint32_t first; a plain uint8_t would be promoted to int, and a first
// byte of 0x80 or more would shift into the sign bit.
uint32_t getU32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void clear(CSSM_DATA* data) {
  data->Length = 0;
  data->Data = nullptr;
}

}  // namespace

CSSM_RETURN cdsaCspAttach(CSSM_CSP_HANDLE* handle) {
  if (!handle) return kSorrelInvalidArgument;
  *handle = nullptr;
  auto session = std::make_unique<CspSession>();
  session->cipher = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
  if (!session->cipher) return kSorrelLibrary;
  *handle = session.release();
  return CSSM_OK;
}

// Only copies the passphrase; no rounds are run until a block is encrypted or decrypted. *key is
// overwritten without being freed, so it must not hold a live passphrase.
CSSM_RETURN cdsaDeriveKey(CSSM_CSP_HANDLE handle, const void* rawKey, size_t rawKeyLen,
                          CSSM_ALGORITHMS keyAlg, uint32_t keySizeInBits, CSSM_KEY* key) {
  if (!handle) return kSorrelInvalidHandle;
  if (!key || !rawKey || rawKeyLen == 0 || rawKeyLen > std::numeric_limits<int>::max())
    return kSorrelInvalidArgument;
  *key = CSSM_KEY{};
  if (keyAlg != CSSM_ALGID_AES || keySizeInBits != kAesKeyBits) return kSorrelUnsupportedAlgorithm;
  auto* copy = static_cast<uint8_t*>(std::malloc(rawKeyLen));
  if (!copy) return kSorrelMemory;
  std::memcpy(copy, rawKey, rawKeyLen);
  key->algorithm = keyAlg;
  key->keyBits = keySizeInBits;
  key->Length = static_cast<uint32_t>(rawKeyLen);
  key->Data = copy;
  return CSSM_OK;
}

CSSM_RETURN cdsaEncrypt(CSSM_CSP_HANDLE handle, const CSSM_KEY* key, const CSSM_DATA* plainText,
                        CSSM_DATA* cipherText) {
  if (!handle) return kSorrelInvalidHandle;
  if (!cipherText) return kSorrelInvalidArgument;
  clear(cipherText);
  if (!validKey(key) || !plainText || (plainText->Length > 0 && !plainText->Data))
    return kSorrelInvalidArgument;
  // The int limit is for EVP_EncryptUpdate's length argument; the other keeps the total, 52 bytes
  // more than the plaintext, within the uint32_t Length.
  if (plainText->Length > std::numeric_limits<uint32_t>::max() - kBlockOverhead ||
      plainText->Length > static_cast<uint32_t>(std::numeric_limits<int>::max()))
    return kSorrelInvalidArgument;

  const size_t total = kBlockOverhead + plainText->Length;
  auto* block = static_cast<uint8_t*>(std::malloc(total));
  if (!block) return kSorrelMemory;
  std::unique_ptr<uint8_t, decltype(&std::free)> owned(block, &std::free);
  // Fixed offsets: salt at 8, nonce at 24, body at 36. A plaintext of 100 bytes gives a block of
  // 152 with the tag at 136.
  uint8_t* salt = block + 8;
  uint8_t* nonce = salt + kSaltBytes;
  uint8_t* body = block + kHeaderBytes;
  std::memcpy(block, kMagic, 4);
  putU32(block + 4, kPbkdf2Iterations);
  if (RAND_bytes(salt, static_cast<int>(kSaltBytes + kNonceBytes)) != 1) return kSorrelRandom;

  BlockKey blockKey;
  if (!deriveBlockKey(*key, salt, kPbkdf2Iterations, blockKey)) return kSorrelLibrary;
  Ctx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int tail = 0;
  // The order matters to GCM: key and nonce, then the header as additional data (a null output
  // says so), then the body, and the tag only after the final step. The nonce needs no length
  // setting, as 12 bytes is GCM's default.
  if (!ctx || EVP_EncryptInit_ex2(ctx.get(), handle->cipher, blockKey.bytes, nonce, nullptr) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, block, static_cast<int>(kHeaderBytes)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), body, &len, plainText->Data, static_cast<int>(plainText->Length)) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), body + len, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                          body + plainText->Length) != 1) {
    return kSorrelLibrary;
  }
  cipherText->Length = static_cast<uint32_t>(total);
  cipherText->Data = owned.release();
  return CSSM_OK;
}

CSSM_RETURN cdsaDecrypt(CSSM_CSP_HANDLE handle, const CSSM_KEY* key, const CSSM_DATA* cipherText,
                        CSSM_DATA* plainText) {
  if (!handle) return kSorrelInvalidHandle;
  if (!plainText) return kSorrelInvalidArgument;
  clear(plainText);
  if (!validKey(key) || !cipherText || (cipherText->Length > 0 && !cipherText->Data))
    return kSorrelInvalidArgument;
  const uint8_t* block = cipherText->Data;
  // The length is tested first, so memcmp does not read a null or short Data. A block of exactly
  // 52 bytes passes and holds an empty plaintext.
  if (cipherText->Length < kBlockOverhead || std::memcmp(block, kMagic, 4) != 0) return kSorrelBadBlock;
  const uint32_t iterations = getU32(block + 4);
  // The count comes from the block and is used before the tag can vouch for it, so its range is
  // checked before any rounds are run.
  if (iterations < kMinIterations || iterations > kMaxIterations) return kSorrelBadBlock;
  if (cipherText->Length > static_cast<uint32_t>(std::numeric_limits<int>::max())) return kSorrelBadBlock;
  const uint8_t* salt = block + 8;
  const uint8_t* nonce = salt + kSaltBytes;
  const uint8_t* body = block + kHeaderBytes;
  const size_t bodyLength = cipherText->Length - kBlockOverhead;

  // One byte more than the plaintext, so that an empty document still has
  // a block of its own.
  auto* out = static_cast<uint8_t*>(std::malloc(bodyLength + 1));
  if (!out) return kSorrelMemory;
  std::unique_ptr<uint8_t, decltype(&std::free)> owned(out, &std::free);
  BlockKey blockKey;
  if (!deriveBlockKey(*key, salt, iterations, blockKey)) return kSorrelLibrary;
  Ctx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int tail = 0;
  uint8_t tag[kTagBytes];
  std::memcpy(tag, body + bodyLength, kTagBytes);
  if (!ctx || EVP_DecryptInit_ex2(ctx.get(), handle->cipher, blockKey.bytes, nonce, nullptr) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, block, static_cast<int>(kHeaderBytes)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out, &len, body, static_cast<int>(bodyLength)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag) != 1) {
    // free() does not wipe, so what may already be deciphered is cleared before owned releases it.
    OPENSSL_cleanse(out, bodyLength);
    return kSorrelLibrary;
  }
  // The tag is checked here: nothing of a changed block is handed out.
  if (EVP_DecryptFinal_ex(ctx.get(), out + len, &tail) != 1) {
    OPENSSL_cleanse(out, bodyLength);
    return kSorrelBadBlock;
  }
  plainText->Length = static_cast<uint32_t>(bodyLength);
  plainText->Data = owned.release();
  return CSSM_OK;
}

CSSM_RETURN cdsaFreeKey(CSSM_CSP_HANDLE handle, CSSM_KEY* key) {
  if (!handle) return kSorrelInvalidHandle;
  if (!key) return kSorrelInvalidArgument;
  if (key->Data) {
    // Wiped while Length is still known; the reset below makes a second call find nothing to free.
    OPENSSL_cleanse(key->Data, key->Length);
    std::free(key->Data);
  }
  *key = CSSM_KEY{};
  return CSSM_OK;
}

CSSM_RETURN cdsaCspDetach(CSSM_CSP_HANDLE handle) {
  if (!handle) return kSorrelInvalidHandle;
  delete handle;
  return CSSM_OK;
}

}  // namespace sorrel
