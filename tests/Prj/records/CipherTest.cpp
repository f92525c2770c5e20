// The framework's cipher and its wrapper: what round-trips, and that any
// change to a block, any cut and any other passphrase deciphers to nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "Prj/records/AU_CipherData.h"
#include "platform/sorrel/Cipher.h"
#include "tests/Prj/records/RecordsFixture.h"

namespace recordstest {
namespace {

using ostrand::AU_CipherData;
using platform::Bytes;

// Gives empty bytes when there is no instance or no ciphertext. A real block cannot be mistaken
// for that, since it is longer than its text by a fixed overhead.
Bytes encipher(const std::string& text, const std::string& passphrase = kPassphrase) {
  auto data = AU_CipherData::initWithPlaintext(text, passphrase);
  auto bytes = data ? data->ciphertext() : std::nullopt;
  return bytes ? *bytes : Bytes{};
}

// No instance and a refused block both come back as nullopt; tests that need to tell them apart
// use the class directly.
std::optional<std::string> decipher(const Bytes& block, const std::string& passphrase = kPassphrase) {
  auto data = AU_CipherData::initWithCiphertext(block, passphrase);
  return data ? data->plaintext() : std::nullopt;
}

TEST(Cipher, RoundTripsAndNeverRepeatsABlock) {
  for (const std::string& text :
       {std::string("<AppLocalList/>"), std::string(100000, 'x'), std::string("\xE3\x81\x82")}) {
    Bytes a = encipher(text);
    Bytes b = encipher(text);
    // The overhead is the same for a short text, 100,000 bytes and one three-byte character, so
    // the ciphertext is not padded.
    ASSERT_EQ(a.size(), text.size() + sorrel::kBlockOverhead);
    EXPECT_NE(a, b) << "salt and nonce must be fresh for every block";
    EXPECT_EQ(decipher(a), text);
    EXPECT_EQ(decipher(b), text);
  }
}

// Each row changes one part of a good block, following its layout: the mark, the round count up to
// byte 7, the salt from byte 8, the nonce, the ciphertext after the header, and the tag at the
// end. The last row leaves the block alone and changes only the passphrase.
TEST(Cipher, ChangedCutOrForeignBlocksDecipherToNothing) {
  const Bytes good = encipher("<?xml version=\"1.0\"?><AppLocalList><AppLocal/></AppLocalList>");
  struct Case {
    const char* what;
    std::function<Bytes(Bytes)> change;
    const char* passphrase;
  };
  auto flip = [](size_t at) {
    return [at](Bytes b) {
      // An offset past the end falls back to the last byte, and the XOR always alters one bit, so
      // a row can never pass its block on unchanged.
      b[at < b.size() ? at : b.size() - 1] ^= 0x01;
      return b;
    };
  };
  const Case cases[] = {
      {"mark", flip(0), kPassphrase},
      {"round count", flip(7), kPassphrase},
      {"salt", flip(8), kPassphrase},
      {"nonce", flip(8 + sorrel::kSaltBytes), kPassphrase},
      {"ciphertext", flip(sorrel::kHeaderBytes + 3), kPassphrase},
      {"tag", flip(good.size() - 1), kPassphrase},
      {"last byte cut",
       [](Bytes b) {
         b.pop_back();
         return b;
       },
       kPassphrase},
      {"cut to the header",
       [](Bytes b) {
         b.resize(sorrel::kHeaderBytes);
         return b;
       },
       kPassphrase},
      {"one byte added",
       [](Bytes b) {
         b.push_back(0);
         return b;
       },
       kPassphrase},
      {"rounds beyond the limit",
       [](Bytes b) {
         b[4] = 0xFF;
         return b;
       },
       kPassphrase},
      {"another passphrase", [](Bytes b) { return b; }, "Perun_Dox_WQ_Fiva_Lembrb"},
  };
  for (const Case& c : cases) {
    auto data = AU_CipherData::initWithCiphertext(c.change(good), std::string(c.passphrase));
    // Any non-empty block gets an instance; the refusal shows only when plaintext() is asked for,
    // and status() then holds the reason.
    ASSERT_TRUE(data) << c.what;
    EXPECT_FALSE(data->plaintext()) << c.what;
    EXPECT_NE(data->status(), sorrel::CSSM_OK) << c.what;
    // Nothing of the refused block sticks to the next one.
    EXPECT_TRUE(decipher(good)) << c.what;
  }
}

// Calls the framework directly, without the wrapper. Of the keys tried, only AES with 128 bits and
// a passphrase that is not empty is derived, and the later steps use that key.
TEST(Cipher, FrameworkRefusesOtherKeysAndLeavesOutputEmpty) {
  sorrel::CSSM_CSP_HANDLE handle = nullptr;
  ASSERT_EQ(sorrel::cdsaCspAttach(&handle), sorrel::CSSM_OK);
  sorrel::CSSM_KEY key;
  const char pass[] = "secret";
  EXPECT_EQ(sorrel::cdsaDeriveKey(handle, pass, 6, 0x80000002, 128, &key),
            sorrel::kSorrelUnsupportedAlgorithm);
  EXPECT_EQ(sorrel::cdsaDeriveKey(handle, pass, 6, sorrel::CSSM_ALGID_AES, 256, &key),
            sorrel::kSorrelUnsupportedAlgorithm);
  EXPECT_EQ(sorrel::cdsaDeriveKey(handle, pass, 0, sorrel::CSSM_ALGID_AES, 128, &key),
            sorrel::kSorrelInvalidArgument);
  ASSERT_EQ(sorrel::cdsaDeriveKey(handle, pass, 6, sorrel::CSSM_ALGID_AES, 128, &key), sorrel::CSSM_OK);
  uint8_t junk[60] = {'S', 'R', 'L', 1, 0, 1, 0x86, 0xA0};
  sorrel::CSSM_DATA in{sizeof junk, junk};
  // The output starts with a length and a pointer on purpose: after the refusal both must be
  // cleared, so a caller cannot read stale data as plaintext.
  sorrel::CSSM_DATA out{7, junk};
  EXPECT_EQ(sorrel::cdsaDecrypt(handle, &key, &in, &out), sorrel::kSorrelBadBlock);
  EXPECT_EQ(out.Length, 0u);
  EXPECT_EQ(out.Data, nullptr);
  EXPECT_EQ(sorrel::cdsaEncrypt(nullptr, &key, &in, &out), sorrel::kSorrelInvalidHandle);
  // The key is freed while its handle is still attached, and its pointer is cleared, so detaching
  // comes last.
  EXPECT_EQ(sorrel::cdsaFreeKey(handle, &key), sorrel::CSSM_OK);
  EXPECT_EQ(key.Data, nullptr);
  EXPECT_EQ(sorrel::cdsaCspDetach(handle), sorrel::CSSM_OK);
}

TEST(Cipher, NoInstanceForEmptyInputAndNoWorkWithoutPassphrase) {
  EXPECT_FALSE(AU_CipherData::initWithPlaintext("", std::string(kPassphrase)));
  EXPECT_FALSE(AU_CipherData::initWithCiphertext({}, std::string(kPassphrase)));
  // With the setting removed the instance is still created, and the missing passphrase shows only
  // as an absent ciphertext. The scope puts the setting back afterwards.
  testsupport::ScopedEnv none("AULOG_PASSPHRASE", std::nullopt);
  auto data = AU_CipherData::cipherDataWithPlaintext("<AppLocalList/>");
  ASSERT_TRUE(data);
  EXPECT_FALSE(data->ciphertext());
}

TEST(Cipher, PlaintextEndsAtTheFirstZeroByte) {
  // The explicit length keeps the zero byte and the def behind it in the input; without it the
  // string would already end at abc and the test would prove nothing.
  Bytes block = encipher(std::string("abc\0def", 7));
  EXPECT_EQ(decipher(block), "abc");
}

}  // namespace
}  // namespace recordstest
