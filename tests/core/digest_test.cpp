// The digest engine against the published test vectors of each standard
// (RFC 1321, FIPS 180-4, FIPS 202, RFC 7693, RFC 4231), and its buffering,
// copy and non-destructive finalisation rules.
#include "runtime/hashing/digest.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <string>

namespace dz {
namespace {

void feed(DigestState& s, std::string_view data) { digest_state_update(s, ByteSlice(data)); }
void hmac_feed(HmacState& h, std::string_view data) { hmac_state_update(h, ByteSlice(data)); }

// Writes two lower-case digits for each byte, high nibble first, so 0x0c becomes "0c". The
// expected strings in the tables below must use the same form, because they are compared as plain
// text.
std::string hex(const DigestBytes& d) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : d) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// An unknown name is recorded as a failure, yet a state is still returned: the MD5 one stands in
// so that callers never dereference an empty optional. The test then goes on and its digest
// comparison fails as well.
DigestState fresh(const char* name) {
    auto s = digest_state_new(std::string_view(name));
    EXPECT_TRUE(s.has_value()) << name;
    return s ? *s : digest_state_of(DigestKind::Md5);
}

// `len` goes straight to finalisation. The tables leave it at 0 for kinds of fixed size, which
// then yield their full digest. A SHAKE kind takes it literally, so 0 would give no bytes at all.
std::string one_shot(const char* name, std::string_view msg, uint32_t len = 0) {
    DigestState s = fresh(name);
    feed(s, msg);
    return hex(digest_state_finalize(s, len));
}

// Feeds in pieces of `step` bytes (empty slices in between).
std::string in_pieces(const char* name, std::string_view msg, size_t step, uint32_t len = 0) {
    DigestState s = fresh(name);
    // `substr` clamps the last piece, so `step` need not divide the message size. An empty message
    // skips the loop and finalises a state that was never updated.
    for (size_t i = 0; i < msg.size(); i += step) {
        feed(s, msg.substr(i, step));
        // An empty update must leave the buffered bytes and the length count as they are, wherever
        // it falls between two real pieces.
        feed(s, std::string_view());
    }
    return hex(digest_state_finalize(s, len));
}

// The buffering, naming and state tests loop over this list, so a new digest kind gets their
// coverage only once its name is added here.
const char* const kAllNames[] = {"md5",      "sha1",     "sha224",    "sha256",    "sha384",
                                 "sha512",   "sha3_224", "sha3_256",  "sha3_384",  "sha3_512",
                                 "shake_128", "shake_256", "blake2b", "blake2s"};

// 56 bytes, or 448 bits. With the 0x80 marker and the 8-byte length that makes 65 bytes, one more
// than a 64-byte block holds, so the padding spills into a second block.
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 bytes, or 896 bits: the same spill for the kinds with 128-byte blocks, since 112 + 1 + 16 =
// 129.
const std::string k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
    "mnopqrstnopqrstu";

struct Vector {
    const char* name;
    std::string msg;
    uint32_t len;  // SHAKE output length
    // Lower-case hex, two digits for each output byte, so a SHAKE row with `len` 32 has 64 digits
    // here.
    const char* expected;
};

TEST(DigestVectors, PublishedVectorsOneShotAndIncremental) {
    const Vector vectors[] = {
        // RFC 1321 test suite
        {"md5", "", 0, "d41d8cd98f00b204e9800998ecf8427e"},
        {"md5", "a", 0, "0cc175b9c0f1b6a831c399e269772661"},
        {"md5", "abc", 0, "900150983cd24fb0d6963f7d28e17f72"},
        {"md5", "message digest", 0, "f96b697d7cb7938d525a2f31aaf161d0"},
        {"md5", "abcdefghijklmnopqrstuvwxyz", 0, "c3fcd3d76192e4007dfb496cca67e13b"},
        {"md5", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 0,
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"md5",
         "12345678901234567890123456789012345678901234567890123456789012345678901234567890", 0,
         "57edf4a22be3c955ac49da2e2107b67a"},
        // FIPS 180-4 examples
        {"sha1", "", 0, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"sha1", "abc", 0, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha1", k448, 0, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"sha224", "abc", 0, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {"sha224", k448, 0, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
        {"sha256", "", 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"sha256", "abc", 0, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"sha256", k448, 0, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"sha384", "abc", 0,
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {"sha384", k896, 0,
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
        {"sha512", "", 0,
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
         "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
        {"sha512", "abc", 0,
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {"sha512", k896, 0,
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
         "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
        // FIPS 202 examples
        {"sha3_224", "", 0, "6b4e03423667dbb73b6e15454f0eb1abd4597f9a1b078e3f5b5a6bc7"},
        {"sha3_256", "", 0, "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"},
        {"sha3_384", "", 0,
         "0c63a75b845e4f7d01107d852e4c2485c51a50aaaa94fc61995e71bbee983a2ac3713831264adb47fb6bd1e058d5f004"},
        {"sha3_512", "", 0,
         "a69f73cca23a9ac5c8b567dc185a756e97c982164fe25859e0d1dcc1475c80a6"
         "15b2123af1f5f94c11e3e9402c3ac558f500199d95b6d3e301758586281dcd26"},
        {"sha3_224", "abc", 0, "e642824c3f8cf24ad09234ee7d3c766fc9a3a5168d0c94ad73b46fdf"},
        {"sha3_256", "abc", 0, "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
        {"sha3_384", "abc", 0,
         "ec01498288516fc926459f58e2c6ad8df9b473cb0fc08c2596da7cf0e49be4b298d88cea927ac7f539f1edf228376d25"},
        {"sha3_512", "abc", 0,
         "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e"
         "10e116e9192af3c91a7ec57647e3934057340b4cf408d5a56592f8274eec53f0"},
        {"sha3_256", k448, 0, "41c0dba2a9d6240849100376a8235e2c82e1b9998a999e21db32dd97496d3376"},
        {"shake_128", "", 32, "7f9c2ba4e88f827d616045507605853ed73b8093f6efbc88eb1a6eacfa66ef26"},
        {"shake_256", "", 64,
         "46b9dd2b0ba88d13233b3feb743eeb243fcd52ea62b81b82b50c27646ed5762f"
         "d75dc4ddd8c0f200cb05019d67b592f6fc821c49479ab48640292eacb3b7c4be"},
        // RFC 7693 appendices
        {"blake2b", "abc", 0,
         "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
         "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"},
        {"blake2s", "abc", 0, "508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982"},
        {"blake2b", "", 0,
         "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419"
         "d25e1031afee585313896444934eb04b903a685b1448b755d56f701afe9be2ce"},
        {"blake2s", "", 0, "69217a3079908094e11121d042354a7c1f55b6482ca1a51e1b250dfd1ed0eef9"},
    };
    for (const Vector& v : vectors) {
        // The messages of the checks below give at most the step, so this trace is what tells
        // which vector failed.
        SCOPED_TRACE(std::string(v.name) + " of " + std::to_string(v.msg.size()) + " bytes");
        EXPECT_EQ(one_shot(v.name, v.msg, v.len), v.expected);
        // 64 is a whole block for some kinds and half a block for others. 55 is the longest input
        // that shares a 64-byte block with its padding (55 + 1 + 8). With 3 and 7 a piece
        // straddles the boundary: nine pieces of 7 make 63 bytes, and the tenth crosses byte 64.
        for (size_t step : {1, 3, 7, 55, 64})
            EXPECT_EQ(in_pieces(v.name, v.msg, step, v.len), v.expected) << "step " << step;
    }
}

TEST(DigestVectors, MillionAsInUnevenPieces) {
    // 1,000,000 is exactly 15625 blocks of 64 bytes, so for SHA-1, SHA-224 and SHA-256 the last
    // block holds nothing but padding. The kinds with 128-byte blocks end with 64 bytes left over.
    const std::string million(1000000, 'a');
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"sha1", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"sha224", "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67"},
        {"sha256", "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"sha384",
         "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
        {"sha512",
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
         "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
        {"sha3_256", "5c8875ae474a3634ba4fd55ec85bffd661f32aca75c6d699d0cdcb6c115891c1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(one_shot(c.name, million), c.expected) << c.name;
        // 997 is 15 blocks of 64 plus 37 bytes, so an update may have to fill a partial block, run
        // several whole ones and keep a new tail. The message makes 1003 such pieces and a last
        // one of 9 bytes.
        EXPECT_EQ(in_pieces(c.name, million, 997), c.expected) << c.name;
    }
}

TEST(DigestNames, ExactLowerCaseNamesOnly) {
    for (const char* name : kAllNames) {
        auto s = digest_state_new(std::string_view(name));
        // This must be an ASSERT, as the next line dereferences the optional. It ends the whole
        // test at the first name that is not known.
        ASSERT_TRUE(s.has_value()) << name;
        // Checks the way back from kind to name, so the two mappings cannot drift apart.
        EXPECT_STREQ(digest_kind_name(s->kind), name);
    }
    // Near misses: other case, a hyphen for the underscore, a trailing space, a missing underscore
    // and a bare family name. The lookup has to match exactly, without trimming or folding its
    // input.
    for (const char* bad : {"SHA256", "Sha256", "sha3-256", "", "sha256 ", "sha", "blake2",
                            "shake128", "md4"})
        EXPECT_FALSE(digest_state_new(std::string_view(bad)).has_value()) << bad;

    const struct {
        const char* name;
        // Both are in bytes, and `{}` means that the lookup gives no value. For the SHA-3 rows the
        // block is the sponge rate, 200 minus twice the digest size: 200 - 2 * 32 = 136 for
        // sha3_256.
        std::optional<unsigned> size, block;
    } sizes[] = {
        {"md5", 16, 64},        {"sha1", 20, 64},       {"sha224", 28, 64},
        {"sha256", 32, 64},     {"sha384", 48, 128},    {"sha512", 64, 128},
        {"sha3_224", 28, 144},  {"sha3_256", 32, 136},  {"sha3_384", 48, 104},
        {"sha3_512", 64, 72},   {"shake_128", {}, {}},  {"shake_256", {}, {}},
        {"blake2b", 64, 128},   {"blake2s", 32, 64},    {"SHA1", {}, {}},
    };
    // Optionals are compared as a whole, so an empty result equals only an empty expectation. The
    // SHAKE rows have neither a fixed size nor a block size here, and the misspelt "SHA1" gets the
    // same answer.
    for (const auto& c : sizes) {
        EXPECT_EQ(digest_size_by_name(std::string_view(c.name)), c.size) << c.name;
        EXPECT_EQ(digest_block_size(std::string_view(c.name)), c.block) << c.name;
    }
}

// Every kind, every length around the block, rate and padding boundaries:
// one call, byte by byte and split in two at each point give one digest.
TEST(DigestBuffering, SplitsAroundBlockBoundariesAgree) {
    std::string msg;
    // The product is reduced modulo 53 before 'A' is added, so the text repeats every 53 bytes.
    // That period lines up with no block size, so a block that is dropped, repeated or swapped
    // shows in the digest.
    for (int i = 0; i < 300; ++i) msg += char('A' + i * 7 % 53);
    for (const char* name : kAllNames) {
        // 55 to 65 surround the 64-byte block and its padding limit, 111 to 129 those of the
        // 128-byte block. The others surround the sponge rates 72, 104, 136, 144 and 168, and 256
        // and 257 the end of a second 128-byte block.
        for (size_t len : {55u, 56u, 63u, 64u, 65u, 71u, 72u, 73u, 103u, 104u, 111u, 112u, 127u,
                           128u, 129u, 135u, 136u, 137u, 143u, 144u, 167u, 168u, 169u, 256u, 257u}) {
            std::string_view m(msg.data(), len);
            // 40 is the output length that the SHAKE kinds need. The same value is passed in each
            // call below, so the results stay comparable for every kind.
            std::string whole = one_shot(name, m, 40);
            EXPECT_EQ(in_pieces(name, m, 1, 40), whole) << name << " " << len;
            // For a length of 128 the cuts are 1, 64 and 127. The shortest length is 55, so
            // neither half is ever empty.
            for (size_t cut : {size_t(1), len / 2, len - 1}) {
                DigestState s = fresh(name);
                feed(s, m.substr(0, cut));
                feed(s, m.substr(cut));
                EXPECT_EQ(hex(digest_state_finalize(s, 40)), whole) << name << " " << len << "/" << cut;
            }
        }
    }
}

TEST(DigestState, FinaliseLeavesStateAndCopiesAreIndependent) {
    for (const char* name : kAllNames) {
        SCOPED_TRACE(name);
        DigestState s = fresh(name);
        feed(s, "ab");
        std::string first = hex(digest_state_finalize(s, 20));
        // Finalising must not write its padding into the caller's state, or this second call would
        // hash different input.
        EXPECT_EQ(hex(digest_state_finalize(s, 20)), first);
        EXPECT_EQ(first, one_shot(name, "ab", 20));

        // The copy is taken after two finalisations and with "ab" still buffered, so it has to
        // carry the partial block as well as the chaining values.
        DigestState copy = digest_state_copy(s);
        // Feeding goes on after finalisation: the state now stands for "abc", as if no digest had
        // been taken in between.
        feed(s, "c");
        EXPECT_EQ(hex(digest_state_finalize(s, 20)), one_shot(name, "abc", 20));
        EXPECT_EQ(hex(digest_state_finalize(copy, 20)), first);
        // The copy now goes its own way to "abx". The last check shows that this did not reach
        // back into the original, just as the check before showed the opposite direction.
        feed(copy, "x");
        EXPECT_EQ(hex(digest_state_finalize(copy, 20)), one_shot(name, "abx", 20));
        EXPECT_EQ(hex(digest_state_finalize(s, 20)), one_shot(name, "abc", 20));
    }
}

TEST(DigestShake, LengthsArePrefixesAndZeroIsEmpty) {
    for (const char* name : {"shake_128", "shake_256"}) {
        DigestState s = fresh(name);
        feed(s, "abc");
        // For SHAKE a length of 0 means no output, not some default length.
        EXPECT_TRUE(digest_state_finalize(s, 0).empty());
        // With a rate of 168 bytes, shake_128 needs three squeeze blocks for 500 bytes. shake_256,
        // with a rate of 136, needs four.
        DigestBytes longer = digest_state_finalize(s, 500);  // several squeeze blocks
        ASSERT_EQ(longer.size(), 500u);
        // The lengths stop just before, at and just after a squeeze block: 136 for shake_256, 168
        // for shake_128, and 337 is one byte past two blocks of 168.
        for (uint32_t n : {1u, 135u, 136u, 137u, 168u, 169u, 337u}) {
            DigestBytes shorter = digest_state_finalize(s, n);
            // The size is asserted first because `std::equal` walks all of `shorter`, and `longer`
            // has only 500 bytes to compare with.
            ASSERT_EQ(shorter.size(), n);
            EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), longer.begin())) << name << n;
        }
    }
    EXPECT_EQ(one_shot("shake_128", "abc", 32),
              "5881092dd818bf5cf8a3ddb793fbcba74097d5c526a6d35f97b83351940f2cc8");
}

// Only the key is set; the other parameters keep their defaults, so the digest has the full 64
// bytes. An empty message still feeds the state once, with no bytes.
DigestBytes blake2b_keyed(ByteSlice key, std::string_view msg) {
    Blake2bParams p;
    p.key = key;
    DigestState s = blake2b_state_from_params(p);
    feed(s, msg);
    return digest_state_finalize(s);
}

TEST(DigestBlake2, KeyedStatesAndParameters) {
    // The key bytes count up from 00 to 3f. BLAKE2b takes all 64, its longest key, and BLAKE2s
    // below takes the first 32, which is its own limit.
    uint8_t key[64];
    for (int i = 0; i < 64; ++i) key[i] = uint8_t(i);
    // Keyed with no data: the key block alone is the final block.
    EXPECT_EQ(hex(blake2b_keyed(ByteSlice(key, 64), "")),
              "10ebb67700b1868efb4417987acf4690ae9d972fb7a590c2f02871799aaa4786"
              "b5e996e8f0f4eb981fc214b005f42d2ff4233499391653df7aefcbc13fc51568");
    Blake2sParams sp;
    sp.key = ByteSlice(key, 32);
    // No update is made at all here: the state must already hold the key block when it is created.
    EXPECT_EQ(hex(digest_state_finalize(blake2s_state_from_params(sp))),
              "48a8997da407876b3d79c0d92325ad3b89cbb754d86ab71aee047ad345fd2c49");
    // The key block and the data are two blocks, fed in any order of pieces.
    std::string msg(200, 'q');
    // The key fills a 128-byte block of its own, so 328 bytes are hashed: two full blocks and a
    // final one of 72 bytes. Feeding the message whole must equal feeding it byte by byte.
    EXPECT_EQ(blake2b_keyed(ByteSlice(key, 64), msg), [&] {
        Blake2bParams p;
        p.key = ByteSlice(key, 64);
        DigestState s = blake2b_state_from_params(p);
        // Each view points at the loop variable, which the next round overwrites, so an update
        // must have taken its byte by the time it returns.
        for (char c : msg) feed(s, std::string_view(&c, 1));
        return digest_state_finalize(s);
    }());

    // The digest length is part of the parameter block, not a truncation.
    Blake2bParams p32;
    p32.digest_size = 32;
    DigestState s32 = blake2b_state_from_params(p32);
    feed(s32, "abc");
    EXPECT_EQ(hex(digest_state_finalize(s32)),
              "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");

    // Default parameters equal the named state; each other field changes the digest.
    std::string plain = one_shot("blake2b", "abc");
    // Starts from default parameters, lets `tweak` change them and hashes "abc", so a result
    // differs from `plain` only through the changed field. Salt and person are given as views,
    // whose bytes must live until the state has been built.
    auto with = [](auto tweak) {
        Blake2bParams p;
        tweak(p);
        DigestState s = blake2b_state_from_params(p);
        feed(s, "abc");
        return hex(digest_state_finalize(s));
    };
    EXPECT_EQ(with([](Blake2bParams&) {}), plain);
    uint8_t zeros[16] = {};
    // An unset salt leaves its field in the parameter block zero, so 16 explicit zero bytes must
    // give the same digest.
    EXPECT_EQ(with([&](Blake2bParams& p) { p.salt = ByteSlice(zeros, 16); }), plain);
    EXPECT_NE(with([](Blake2bParams& p) { p.salt = std::string_view("salt"); }), plain);
    EXPECT_NE(with([](Blake2bParams& p) { p.person = std::string_view("me"); }), plain);
    EXPECT_NE(with([](Blake2bParams& p) { p.fanout = 2; }), plain);
    // Bit 40 lies above the low 32 bits, so an offset cut to 32 bits would become 0 and give the
    // plain digest.
    EXPECT_NE(with([](Blake2bParams& p) { p.node_offset = uint64_t(1) << 40; }), plain);
    // This flag is not part of the parameter block. In BLAKE2 it acts on the last compression, so
    // the state has to carry it through to finalisation.
    EXPECT_NE(with([](Blake2bParams& p) { p.last_node = true; }), plain);
    auto with_s = [](uint64_t offset) {
        Blake2sParams p;
        p.node_offset = offset;
        return hex(digest_state_finalize(blake2s_state_from_params(p)));
    };
    // The BLAKE2s node offset is 48 bits wide and this sets the topmost one. Storing only 32 bits
    // would make both digests equal.
    EXPECT_NE(with_s(uint64_t(1) << 47), with_s(0));
    EXPECT_EQ(with_s(0), one_shot("blake2s", ""));
}

TEST(DigestBlake2, FullBlockIsHeldForFinalisation) {
    // 128 bytes stay in the buffer until more input arrives; 129 compress one block.
    DigestState s = fresh("blake2b");
    // The last block is compressed with a finalisation flag, so a full buffer has to wait until it
    // is known whether more input follows. Digests alone do not show when that happens, hence the
    // look at the state's own fields.
    feed(s, std::string(128, 'z'));
    EXPECT_EQ(s.b2b.fill, 128);
    EXPECT_EQ(s.b2b.count_lo, 0u);
    feed(s, "z");
    EXPECT_EQ(s.b2b.fill, 1);
    // `count_lo` counts the bytes already compressed, not those fed: 129 were fed, 128 are counted
    // and 1 is buffered.
    EXPECT_EQ(s.b2b.count_lo, 128u);
}

struct HmacCase {
    const char* name;
    std::string key, data;
    const char* expected;
};

std::string hmac_hex(const char* name, std::string_view key, std::string_view data) {
    auto h = hmac_state_new(std::string_view(name), key);
    EXPECT_TRUE(h.has_value());
    // Returns an empty string after the recorded failure, so that the optional is not
    // dereferenced.
    if (!h) return "";
    hmac_feed(*h, data);
    return hex(hmac_state_finalize(*h));
}

TEST(DigestHmac, Rfc4231AndRfc2104Vectors) {
    // Keys of 4, 16 and 20 bytes are shorter than a block, while 131 bytes exceed even the
    // 128-byte block of sha512 and are hashed first. The second case with such a key also has data
    // longer than one block.
    const HmacCase cases[] = {
        {"sha256", std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"sha256", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"sha256", std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"sha256", std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"sha256", std::string(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. "
         "The key needs to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        {"sha512", std::string(20, '\x0b'), "Hi There",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
         "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
        {"sha512", "Jefe", "what do ya want for nothing?",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
         "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
        {"md5", std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
    };
    // The key size is printed because several rows share one digest name.
    for (const HmacCase& c : cases)
        EXPECT_EQ(hmac_hex(c.name, c.key, c.data), c.expected) << c.name << " key " << c.key.size();
}

TEST(DigestHmac, KeyLengthRuleAndRepeatedFinalisation) {
    // A key one byte over the block size is replaced by its digest; a key of
    // exactly the block size is used as it stands.
    for (const char* name : {"sha256", "sha512", "sha3_256", "blake2s"}) {
        unsigned block = *digest_block_size(std::string_view(name));
        // For sha256 these are 65 and 64 bytes, for sha3_256 137 and 136, one on each side of the
        // limit where the key rule changes.
        std::string over(block + 1, 'k'), exact(block, 'k');
        DigestState k = fresh(name);
        feed(k, over);
        DigestBytes kd = digest_state_finalize(k);
        // The raw digest bytes serve as the key, not their hex text.
        std::string hashed(kd.begin(), kd.end());
        EXPECT_EQ(hmac_hex(name, over, "msg"), hmac_hex(name, hashed, "msg")) << name;
        DigestState e = fresh(name);
        feed(e, exact);
        DigestBytes ed = digest_state_finalize(e);
        // Had the exact-size key been hashed too, as a limit of "at least one block" would do,
        // both sides would be equal. Only inequality proves that the limit is strict.
        EXPECT_NE(hmac_hex(name, exact, "msg"), hmac_hex(name, std::string(ed.begin(), ed.end()), "msg"))
            << name;
    }
    // HMAC pads its key to the block size, and the lookup gives none for SHAKE, so no state can be
    // made. The name must also match exactly, as for plain digests.
    EXPECT_FALSE(hmac_state_new(std::string_view("shake_128"), std::string_view("k")).has_value());
    EXPECT_FALSE(hmac_state_new(std::string_view("SHA256"), std::string_view("k")).has_value());

    auto h = *hmac_state_new(std::string_view("sha256"), std::string_view("Jefe"));
    hmac_feed(h, "what do ya want ");
    // Copied in mid-message, with 16 data bytes absorbed. The copy is finished only after the
    // original has been finalised twice, and must still reach the same value.
    HmacState copy = h;
    hmac_feed(h, "for nothing?");
    DigestBytes once = hmac_state_finalize(h);
    EXPECT_EQ(hmac_state_finalize(h), once);
    EXPECT_EQ(hex(once), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    hmac_feed(copy, "for nothing?");
    EXPECT_EQ(hmac_state_finalize(copy), once);
}

TEST(DigestSha256OneShot, MatchesStateAndStandard) {
    // `hex` takes a DigestBytes, so the fixed 32-byte array is copied into one first.
    auto hex32 = [](const Sha256Digest& d) { return hex(DigestBytes(d.bytes, d.bytes + 32)); };
    EXPECT_EQ(hex32(sha256_digest(ByteSlice())),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex32(sha256_digest(std::string_view(k448))),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    DigestState s = fresh("sha256");
    feed(s, "abc");
    EXPECT_EQ(hex32(sha256_finalize(s)),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}


// Two states fed their common whole blocks side by side, then each its own
// rest, give each input's own digest whatever the lengths, checked against
// libcrypto's one-shot routine and the FIPS 180-4 million-a vector.
TEST(DigestSha256OneShot, PairedFeedingGivesEachInputsOwnDigest) {
    auto hex32 = [](const Sha256Digest& d) { return hex(DigestBytes(d.bytes, d.bytes + 32)); };
    // An independent implementation gives the expected values, so that many length pairs can be
    // checked without a table of digests.
    auto reference = [&](const std::string& s) {
        uint8_t md[32];
        SHA256(reinterpret_cast<const uint8_t*>(s.data()), s.size(), md);
        return hex(DigestBytes(md, md + 32));
    };
    auto paired = [&](const std::string& a, const std::string& b) {
        DigestState sa = fresh("sha256"), sb = fresh("sha256");
        // Only blocks that both inputs have can be paired. For 1000 and 4113 bytes k is 15, so 960
        // bytes of each go side by side and 40 and 3153 are left. If either input is shorter than
        // 64 bytes, k is 0.
        size_t k = std::min(a.size(), b.size()) / 64;
        auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
        sha256_update_pair(sa, bytes(a), sb, bytes(b), k);
        // 64 * k never exceeds either size, so `substr` cannot throw. When it equals the size, the
        // rest is an empty view.
        feed(sa, std::string_view(a).substr(64 * k));
        feed(sb, std::string_view(b).substr(64 * k));
        return std::pair{hex32(sha256_finalize(sa)), hex32(sha256_finalize(sb))};
    };
    std::string bytes(9000, '\0');
    // The cast keeps bits 13 to 20 of the product, so the bytes come out the same whether size_t
    // has 32 or 64 bits.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 2654435761u) >> 13);
    const size_t sizes[] = {0, 1, 55, 56, 63, 64, 65, 128, 1000, 4113, 9000};
    for (size_t la : sizes)
        for (size_t lb : sizes) {
            // One input is taken from the front and the other from the back. Equal lengths such as
            // 64 and 64 therefore still hold different bytes, and swapped lanes would be noticed.
            std::string a = bytes.substr(0, la), b = bytes.substr(bytes.size() - lb);
            auto [da, db] = paired(a, b);
            EXPECT_EQ(da, reference(a)) << la << " with " << lb;
            EXPECT_EQ(db, reference(b)) << lb << " with " << la;
        }
    // The most uneven pair: "abc" has no whole block, so k is 0 and the million bytes all go
    // through the ordinary update.
    auto [dm, dabc] = paired(std::string(1000000, 'a'), "abc");
    EXPECT_EQ(dm, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(dabc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
}  // namespace
}  // namespace dz
