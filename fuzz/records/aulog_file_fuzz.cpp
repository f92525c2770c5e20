// An auto-update log file of any content: the block's outside (mark, round
// count, salt, nonce, tag), its decipherment and the document within. The
// round count of a block with our mark is set to the least a reader accepts,
// so that the fuzzer spends its time on the parsing, not on key stretching.
#include <openssl/crypto.h>

#include <cstdint>
#include <cstdlib>

#include "Prj/records/AULogXML.h"
#include "Prj/records/AU_CipherData.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_realloc(void* memory, size_t size);
void __libc_free(void* memory);
}

// Even at the least round count, key stretching makes and frees a few
// hashing contexts per round inside the crypto library, and the sanitizer's
// allocator made that nearly all of each input's time. The library is not
// instrumented, so its own allocations go to the plain allocator.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CRYPTO_set_mem_functions([](size_t n, const char*, int) { return __libc_malloc(n); },
                           [](void* p, size_t n, const char*, int) { return __libc_realloc(p, n); },
                           [](void* p, const char*, int) { __libc_free(p); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::Bytes bytes(data, data + size);
  if (bytes.size() >= 8 && bytes[0] == 'S' && bytes[1] == 'R' && bytes[2] == 'L' && bytes[3] == 1) {
    const uint32_t rounds = sorrel::kMinIterations;
    bytes[4] = static_cast<uint8_t>(rounds >> 24);
    bytes[5] = static_cast<uint8_t>(rounds >> 16);
    bytes[6] = static_cast<uint8_t>(rounds >> 8);
    bytes[7] = static_cast<uint8_t>(rounds);
  }
  auto cipher = ostrand::AU_CipherData::initWithCiphertext(bytes, std::string("Perun_Dox_WQ_Fiva_Lembra"));
  if (!cipher) return 0;
  auto text = cipher->plaintext();
  // Anything but our own block must decipher to nothing: a fuzzer cannot
  // forge the tag.
  if (text && size > 0) std::abort();
  return 0;
}
