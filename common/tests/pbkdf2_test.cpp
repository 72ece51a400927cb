// SHA-256, HMAC-SHA-256 and PBKDF2-HMAC-SHA-256 against the published test
// vectors (FIPS 180-4 examples, RFC 4231, RFC 7914 and the common PBKDF2 set),
// and the constant-time comparison.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pbkdf2.h"

namespace {

std::string hex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

TEST(Sha256, Vectors) {
    struct Case {
        std::string in;
        const char* digest;
    } cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    for (const Case& c : cases) {
        kc::Sha256 s;
        // In pieces of three bytes, so that blocks fill across calls.
        for (size_t i = 0; i < c.in.size(); i += 3) s.update(c.in.data() + i, std::min<size_t>(3, c.in.size() - i));
        uint8_t out[32];
        s.finish(out);
        EXPECT_EQ(hex(out, 32), c.digest) << c.in;
    }
}

TEST(HmacSha256, Rfc4231) {
    struct Case {
        std::string key, data;
        const char* mac;
    } cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const Case& c : cases) {
        kc::HmacSha256 m(c.key.data(), c.key.size());
        m.update(c.data.data(), c.data.size());
        uint8_t out[32];
        m.finish(out);
        EXPECT_EQ(hex(out, 32), c.mac);
        m.update(c.data.data(), c.data.size());   // the same key again
        m.finish(out);
        EXPECT_EQ(hex(out, 32), c.mac) << "a second message under the key";
    }
}

TEST(Pbkdf2HmacSha256, Vectors) {
    struct Case {
        std::string password, salt;
        uint32_t iterations;
        size_t length;
        const char* key;
    } cases[] = {
        {"password", "salt", 1, 32, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {"password", "salt", 4096, 32, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
        {"passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
         "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(c.length);
        kc::pbkdf2_hmac_sha256(c.password.data(), c.password.size(), c.salt.data(), c.salt.size(), c.iterations,
                               out.data(), out.size());
        EXPECT_EQ(hex(out.data(), out.size()), c.key) << c.password << " " << c.iterations;
    }
}

TEST(ConstantTimeCompare, EqualAndDifferent) {
    const uint8_t a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 5}, c[4] = {9, 2, 3, 4};
    EXPECT_TRUE(kc::equal_in_constant_time(a, a, 4));
    EXPECT_FALSE(kc::equal_in_constant_time(a, b, 4)) << "last byte differs";
    EXPECT_FALSE(kc::equal_in_constant_time(a, c, 4)) << "first byte differs";
    EXPECT_TRUE(kc::equal_in_constant_time(a, b, 3)) << "only the first three compared";
}

}  // namespace
