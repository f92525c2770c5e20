// The maker's framework's cipher functions (cdsaCspAttach ... cdsaCspDetach)
// on OpenSSL 3's EVP interface.
//
// A ciphertext block is self-describing, so that every program that knows
// the passphrase reads what any other wrote (all numbers big-endian):
//   "SRL" 0x01            magic and layout version             4 bytes
//   u32 iterations        PBKDF2-HMAC-SHA256 rounds            4 bytes
//   salt                  random, fresh for every block       16 bytes
//   nonce                 random, fresh for every block       12 bytes
//   ciphertext            AES-128-GCM, as long as the plaintext
//   tag                   GCM authentication tag              16 bytes
// The 36 header bytes are authenticated as additional data: a block that was
// changed anywhere, cut short or lengthened deciphers to nothing.
//
// The key that cdsaDeriveKey yields holds the passphrase (wiped by
// cdsaFreeKey); the AES key itself is derived per block from it and the
// block's salt. Output blocks are allocated with malloc and released by the
// caller with free(), the process's ordinary memory release.
//
// Threads: a handle and its keys belong to one thread at a time; separate
// handles may be used at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorrel {

using CSSM_RETURN = int32_t;
using CSSM_ALGORITHMS = uint32_t;

inline constexpr CSSM_RETURN CSSM_OK = 0;
// Failures; any non-zero status stops a caller's sequence.
inline constexpr CSSM_RETURN kSorrelInvalidHandle = -1;
inline constexpr CSSM_RETURN kSorrelInvalidArgument = -2;
inline constexpr CSSM_RETURN kSorrelUnsupportedAlgorithm = -3;
inline constexpr CSSM_RETURN kSorrelMemory = -4;
inline constexpr CSSM_RETURN kSorrelRandom = -5;
inline constexpr CSSM_RETURN kSorrelLibrary = -6;
// The block is not one of ours, or was changed or cut.
inline constexpr CSSM_RETURN kSorrelBadBlock = -7;

// AES in the original platform's numbering; the only algorithm offered.
inline constexpr CSSM_ALGORITHMS CSSM_ALGID_AES = 0x80000001;
inline constexpr uint32_t kAesKeyBits = 128;

inline constexpr uint32_t kPbkdf2Iterations = 200000;
// What a reader accepts: a block cannot make us spin for minutes.
inline constexpr uint32_t kMinIterations = 10000;
inline constexpr uint32_t kMaxIterations = 5000000;
inline constexpr size_t kSaltBytes = 16;
inline constexpr size_t kNonceBytes = 12;
inline constexpr size_t kTagBytes = 16;
inline constexpr size_t kHeaderBytes = 4 + 4 + kSaltBytes + kNonceBytes;
inline constexpr size_t kBlockOverhead = kHeaderBytes + kTagBytes;

struct CSSM_DATA {
  uint32_t Length = 0;
  uint8_t* Data = nullptr;
};

struct CspSession;
using CSSM_CSP_HANDLE = CspSession*;

struct CSSM_KEY {
  CSSM_ALGORITHMS algorithm = 0;
  uint32_t keyBits = 0;
  uint32_t Length = 0;
  uint8_t* Data = nullptr;  // the passphrase bytes, owned until cdsaFreeKey
};

CSSM_RETURN cdsaCspAttach(CSSM_CSP_HANDLE* handle);
CSSM_RETURN cdsaDeriveKey(CSSM_CSP_HANDLE handle, const void* rawKey, size_t rawKeyLen,
                          CSSM_ALGORITHMS keyAlg, uint32_t keySizeInBits, CSSM_KEY* key);
// On success *cipherText (or *plainText) holds a fresh malloc'ed block; on
// failure it is left empty.
CSSM_RETURN cdsaEncrypt(CSSM_CSP_HANDLE handle, const CSSM_KEY* key, const CSSM_DATA* plainText,
                        CSSM_DATA* cipherText);
CSSM_RETURN cdsaDecrypt(CSSM_CSP_HANDLE handle, const CSSM_KEY* key, const CSSM_DATA* cipherText,
                        CSSM_DATA* plainText);
CSSM_RETURN cdsaFreeKey(CSSM_CSP_HANDLE handle, CSSM_KEY* key);
CSSM_RETURN cdsaCspDetach(CSSM_CSP_HANDLE handle);

}  // namespace sorrel
