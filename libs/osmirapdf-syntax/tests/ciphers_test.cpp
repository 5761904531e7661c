/*
 * Checks the RC4, AES-CBC, digest, object-key and byte-generator functions against fixed vectors,
 * by round trips, and by rebuilding expected values from simpler functions of the same interface.
 * The hex helpers carry bytes to and from the text of the vectors, and stored_for makes ciphertext
 * whose final bytes are chosen by the caller, so that bad padding can be produced on purpose. Each
 * test builds its own keys and data, so the tests can run in any order.
 */
#include "osmirapdf/syntax/ciphers.hpp"

#include <gtest/gtest.h>

#include <string>

namespace osmirapdf::syntax {
namespace {

// Takes two digits at a time and ignores an odd digit at the end. std::stoi throws if a pair does
// not start with a number, which fails the test that passed it.
Bytes unhex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::string hex(BytesView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // char may be signed; without the cast a byte such as 0xE9 would give a negative index into
    // kDigits.
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

TEST(CiphersTest, Rc4MatchesPublishedVectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  for (const Case& c : {Case{"Key", "Plaintext", "bbf316e8d940af0ad3"},
                        Case{"Wiki", "pedia", "1021bf0420"},
                        Case{"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"}}) {
    EXPECT_EQ(hex(rc4(c.key, c.plain)), c.cipher) << c.key;
    // RC4 XORs the data with a key stream, so the same call also turns the cipher text back into
    // the plain text.
    EXPECT_EQ(rc4(c.key, unhex(c.cipher)), c.plain) << c.key;
  }
}

TEST(CiphersTest, TwentyRoundsDecryptUndoesEncryptAndDiffersFromOnePass) {
  const Bytes key = unhex("0102030405060708090a0b0c0d0e0f10");
  const Bytes plain = "sixteen byte msg";
  Bytes data = plain;
  rc4_twenty_rounds_in_place(key, data, Rc4Direction::Encrypt);
  EXPECT_NE(data, plain);
  // The round trip alone would also pass if both directions made one plain RC4 pass; this
  // comparison rules that out.
  EXPECT_NE(data, rc4(key, plain));
  rc4_twenty_rounds_in_place(key, data, Rc4Direction::Decrypt);
  EXPECT_EQ(data, plain);
}

TEST(CiphersTest, DigestsCoverTheConcatenationOfTheirParts) {
  // The parts join to "abc", so neither the places where the message is split nor an empty part
  // may change the digest. With no parts at all, the result is the digest of the empty message.
  EXPECT_EQ(hex(md5_parts({"a", "", "bc"}).view()), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(hex(md5_parts({}).view()), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(hex(sha256_parts({"ab", "c"}).view()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex(sha384_parts({"abc"}).view()),
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
            "8086072ba1e7cc2358baeca134c825a7");
  EXPECT_EQ(hex(sha512_parts({"a", "bc"}).view()),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");

  // The incremental form gets the same pieces one by one and must agree with the one-shot
  // function.
  Sha256Stream stream;
  for (const BytesView piece : {"a", "", "bc"}) stream.feed(piece);
  const auto digest = stream.finish();
  EXPECT_EQ(hex(BytesView(reinterpret_cast<const char*>(digest.data()), digest.size())),
            hex(sha256_parts({"abc"}).view()));
}

TEST(CiphersTest, AesCbcRawMatchesPublishedVectorsAndRefusesOtherKeys) {
  const Bytes iv = unhex("000102030405060708090a0b0c0d0e0f");
  const Bytes plain = unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  struct Case {
    const char* key;
    const char* cipher;
  };
  // One 16-byte and one 32-byte key. The plain text is two blocks long, so the second block also
  // checks the chaining.
  for (const Case& c :
       {Case{"2b7e151628aed2a6abf7158809cf4f3c",
             "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
        Case{"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
             "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"}}) {
    const Bytes key = unhex(c.key);
    Bytes data = plain;
    ASSERT_TRUE(aes_cbc_encrypt_in_place(key, iv, data));
    EXPECT_EQ(hex(data), c.cipher);
    const auto back = aes_cbc_decrypt_raw(key, iv, data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->view(), plain);
  }
  const Bytes key16 = unhex("2b7e151628aed2a6abf7158809cf4f3c");
  // Zero bytes are a whole number of blocks and succeed; 20 bytes are not a multiple of 16 and are
  // refused in both directions.
  Bytes empty;
  EXPECT_TRUE(aes_cbc_encrypt_in_place(key16, iv, empty));
  Bytes odd(20, 'x');
  EXPECT_FALSE(aes_cbc_encrypt_in_place(key16, iv, odd));
  EXPECT_FALSE(aes_cbc_decrypt_raw(key16, iv, odd));
  // A 24-byte key would make AES-192, which the handler never uses.
  Bytes block(16, 'x');
  EXPECT_FALSE(aes_cbc_encrypt_in_place(Bytes(24, 'k'), iv, block));
  EXPECT_FALSE(aes_cbc_decrypt_raw(Bytes(24, 'k'), iv, block));
  // "short iv" is 8 bytes, half of the 16 that CBC needs.
  EXPECT_FALSE(aes_cbc_decrypt_raw(key16, "short iv", block));
}

TEST(CiphersTest, PaddedAesRoundTripsAndStoresAWholePaddingBlock) {
  const Bytes key(16, 'k');
  const Bytes iv(16, 'i');
  for (const std::size_t length : {0, 1, 15, 16, 17, 32}) {
    const Bytes plain(length, 'p');
    const auto stored = aes_cbc_encrypt_padded(key, iv, plain);
    ASSERT_TRUE(stored);
    // The IV takes 16 bytes, and padding always adds between 1 and 16 more: length 15 is stored in
    // 32 bytes, while length 16 needs a further block of padding and takes 48.
    EXPECT_EQ(stored->size(), 16 + (length / 16 + 1) * 16) << length;
    EXPECT_EQ(stored->substr(0, 16), iv);
    EXPECT_EQ(aes_cbc_decrypt_padded(key, *stored), (DecryptResult{plain, true})) << length;
  }
  EXPECT_FALSE(aes_cbc_encrypt_padded(Bytes(15, 'k'), iv, "x"));
}

// Stored data: an IV, then blocks that decrypt to `plain` (whole blocks, no padding added).
Bytes stored_for(BytesView key, BytesView plain) {
  // Encryption works in place, so it runs on a copy and leaves the caller's plain text as it was.
  Bytes data(plain);
  const Bytes iv(16, 'v');
  EXPECT_TRUE(aes_cbc_encrypt_in_place(key, iv, data));
  return iv + data;
}

TEST(CiphersTest, PaddedAesDecryptionReportsDamage) {
  const Bytes key(32, 'K');
  // Each value is one 16-byte block, and its last byte claims the padding length. 0 and 17 lie
  // outside 1 to 16; the third claims 3, but the three bytes are 03 02 03; the last holds eight
  // bytes of 08 and leaves eight of text.
  const Bytes last_zero = Bytes(15, 'a') + '\0';
  const Bytes last_big = Bytes(15, 'a') + '\x11';
  const Bytes uneven = Bytes(13, 'a') + "\x03\x02\x03";
  const Bytes good = Bytes(8, 'a') + Bytes(8, '\x08');
  struct Case {
    const char* name;
    Bytes stored;
    DecryptResult expected;
  };
  // The flag reports damage while the bytes that could be recovered are still returned. Input
  // shorter than an IV comes back as it is, and a block with bad padding is kept whole. Empty
  // input and an IV alone both count as undamaged and give no bytes.
  const Case cases[] = {
      {"empty", "", {"", true}},
      {"short", "12345", {"12345", false}},
      {"iv only", Bytes(16, 'v'), {"", true}},
      {"last byte 0", stored_for(key, last_zero), {last_zero, false}},
      {"last byte 17", stored_for(key, last_big), {last_big, false}},
      {"padding bytes differ", stored_for(key, uneven), {uneven, false}},
      {"valid", stored_for(key, good), {Bytes(8, 'a'), true}},
      // 40 bytes: the trailing 8 are dropped and the result is damaged even though
      // the one block's padding is valid.
      {"partial block", stored_for(key, good) + "12345678", {Bytes(8, 'a'), false}},
      {"17 bytes", Bytes(17, 'v'), {"", false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(aes_cbc_decrypt_padded(key, c.stored), c.expected) << c.name;
  }
  // No cipher from the key: the stored bytes come back unchanged.
  const Bytes stored = stored_for(key, good);
  EXPECT_EQ(aes_cbc_decrypt_padded(Bytes(7, 'k'), stored), (DecryptResult{stored, false}));
}

TEST(CiphersTest, ObjectKeysTakeLowNumberBytesAndGenerationLittleEndian) {
  const Bytes key5 = "12345";
  const Bytes key16(16, 'F');
  // The length is passed because the bytes contain NULs, at which a plain literal would end.
  // Number 12 gives 0C 00 00 and generation 3 gives 03 00.
  const BytesView id_12_3("\x0c\x00\x00\x03\x00", 5);
  // The key is the MD5 digest cut to the file key's length plus 5, here 10 bytes; a 16-byte file
  // key keeps the whole 16-byte digest.
  EXPECT_EQ(object_key(CryptMethod::V2, key5, {12, 3}).view(),
            md5_parts({key5, id_12_3}).view().substr(0, 10));
  EXPECT_EQ(object_key(CryptMethod::V2, key16, {12, 3}).view(), md5_parts({key16, id_12_3}).view());
  EXPECT_EQ(object_key(CryptMethod::AESV2, key16, {12, 3}).view(),
            md5_parts({key16, id_12_3, "sAlT"}).view());
  // Only the low 24 bits of the number take part.
  EXPECT_EQ(object_key(CryptMethod::V2, key16, {0x0100000C, 3}),
            object_key(CryptMethod::V2, key16, {12, 3}));
  // AESV3 uses the file key unchanged, so the object's number and generation play no part.
  EXPECT_EQ(object_key(CryptMethod::AESV3, Bytes(32, 'x'), {12, 3}).view(), Bytes(32, 'x'));
  EXPECT_NE(object_key(CryptMethod::V2, key16, {12, 3}), object_key(CryptMethod::V2, key16, {12, 4}));
}

TEST(CiphersTest, ObjectDataRoundTripsUnderEveryMethod) {
  // The fixed seed and counter make every run draw the same bytes.
  SeededByteGenerator generator(std::array<char, 32>{'s'}, 0);
  const Bytes plain = "BT /F1 12 Tf (Hello) Tj ET";
  struct Case {
    CryptMethod method;
    Bytes file_key;
  };
  for (const Case& c : {Case{CryptMethod::None, "12345"}, Case{CryptMethod::V2, "12345"},
                        Case{CryptMethod::AESV2, Bytes(16, 'k')},
                        Case{CryptMethod::AESV3, Bytes(32, 'k')}}) {
    const auto stored = encrypt_data(c.method, c.file_key, {7, 0}, generator, plain);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored != plain, c.method != CryptMethod::None);
    EXPECT_EQ(decrypt_data(c.method, c.file_key, {7, 0}, *stored), (DecryptResult{plain, true}));
    // Just these two methods derive the key from the object number, so only they must fail to give
    // the plain text back for object 8.
    if (c.method == CryptMethod::V2 || c.method == CryptMethod::AESV2) {
      EXPECT_NE(decrypt_data(c.method, c.file_key, {8, 0}, *stored).bytes, plain);
    }
  }
  EXPECT_EQ(encrypt_data(CryptMethod::AESV3, Bytes(16, 'k'), {7, 0}, generator, plain),
            std::unexpected(EncryptError::KeyNotAes256));
  // Even an empty plain text is stored as 32 bytes, the IV and one block of padding.
  EXPECT_EQ(encrypt_data(CryptMethod::AESV2, "12345", {7, 0}, generator, "").value().size(), 32u);
}

TEST(CiphersTest, GeneratorIsSha256OfSeedAndBigEndianCounter) {
  std::array<char, 32> seed{};
  seed[0] = 'a';
  const BytesView seed_view(seed.data(), seed.size());
  // Rebuilds one 32-byte chunk independently. The shift starts at 56, so the high byte comes first
  // and counter 0x0102 ends in 01 02.
  const auto chunk = [&](std::uint64_t counter) {
    char be[8];
    for (int k = 0; k < 8; ++k) be[k] = static_cast<char>(counter >> (56 - 8 * k));
    return Bytes(sha256_parts({seed_view, BytesView(be, 8)}).view());
  };
  SeededByteGenerator generator(seed, 0x0102);
  Bytes forty(40, '\0');
  generator_fill(generator, forty);
  // Forty bytes take all of one chunk and 8 bytes of the next. The other 24 are dropped, not
  // saved: the counter stands at 0x0104 and the next fill begins with a new chunk.
  EXPECT_EQ(forty, chunk(0x0102) + chunk(0x0103).substr(0, 8));
  EXPECT_EQ(generator.counter, 0x0104u);
  Bytes next(32, '\0');
  generator_fill(generator, next);
  EXPECT_EQ(next, chunk(0x0104));

  SeededByteGenerator again(seed, 0x0102);
  Bytes same(40, '\0');
  generator_fill(again, same);
  EXPECT_EQ(same, forty);
}

TEST(CiphersTest, OsSeededGeneratorsDiffer) {
  auto a = generator_from_os_entropy();
  auto b = generator_from_os_entropy();
  // Both results are dereferenced below, so the test has to stop here if either has no value.
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->counter, 0u);
  EXPECT_NE(a->seed, b->seed);
}

}  // namespace
}  // namespace osmirapdf::syntax
