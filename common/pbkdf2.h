// SHA-256 (FIPS 180-4), HMAC-SHA-256 (RFC 2104) and PBKDF2 with HMAC-SHA-256
// (RFC 8018), for the stored password form; and a comparison whose time does not
// depend on where two byte strings differ. Headers only; libc only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kc {

class Sha256 {
public:
    static constexpr size_t kDigest = 32;
    static constexpr size_t kBlock = 64;

    Sha256() { reset(); }
    ~Sha256() { wipe(); }

    void reset() {
        static constexpr uint32_t init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
        std::memcpy(h_, init, sizeof h_);
        length_ = 0;
        used_ = 0;
    }
    void update(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        length_ += n;
        while (n > 0) {
            const size_t take = n < kBlock - used_ ? n : kBlock - used_;
            std::memcpy(block_ + used_, p, take);
            used_ += take;
            p += take;
            n -= take;
            if (used_ == kBlock) {
                compress();
                used_ = 0;
            }
        }
    }
    void finish(uint8_t out[kDigest]) {
        const uint64_t bits = length_ * 8;
        const uint8_t one = 0x80;
        update(&one, 1);
        const uint8_t zero = 0;
        while (used_ != kBlock - 8) update(&zero, 1);
        uint8_t len[8];
        for (int i = 0; i < 8; ++i) len[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
        update(len, 8);
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(h_[i] >> (24 - 8 * j));
        wipe();
        reset();
    }

private:
    static uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
    void compress() {
        static constexpr uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
        uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = (uint32_t{block_[4 * i]} << 24) | (uint32_t{block_[4 * i + 1]} << 16) |
                   (uint32_t{block_[4 * i + 2]} << 8) | uint32_t{block_[4 * i + 3]};
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h_[0] += a; h_[1] += b; h_[2] += c; h_[3] += d;
        h_[4] += e; h_[5] += f; h_[6] += g; h_[7] += h;
    }
    void wipe() {
        volatile uint8_t* p = block_;
        for (size_t i = 0; i < sizeof block_; ++i) p[i] = 0;
    }

    uint32_t h_[8];
    uint8_t block_[kBlock];
    uint64_t length_;
    size_t used_;
};

// Clears memory in a way the compiler keeps.
inline void wipe_bytes(void* p, size_t n) {
    volatile uint8_t* v = static_cast<uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) v[i] = 0;
}

class HmacSha256 {
public:
    HmacSha256(const void* key, size_t n) {
        uint8_t k[Sha256::kBlock] = {};
        if (n > Sha256::kBlock) {
            Sha256 s;
            s.update(key, n);
            s.finish(k);
        } else if (n > 0) {
            std::memcpy(k, key, n);
        }
        for (size_t i = 0; i < Sha256::kBlock; ++i) {
            ipad_[i] = k[i] ^ 0x36;
            opad_[i] = k[i] ^ 0x5c;
        }
        wipe_bytes(k, sizeof k);
        inner_.update(ipad_, sizeof ipad_);
    }
    ~HmacSha256() {
        wipe_bytes(ipad_, sizeof ipad_);
        wipe_bytes(opad_, sizeof opad_);
    }
    void update(const void* data, size_t n) { inner_.update(data, n); }
    // The code; the object then starts a new message under the same key.
    void finish(uint8_t out[Sha256::kDigest]) {
        uint8_t in[Sha256::kDigest];
        inner_.finish(in);
        Sha256 outer;
        outer.update(opad_, sizeof opad_);
        outer.update(in, sizeof in);
        outer.finish(out);
        wipe_bytes(in, sizeof in);
        inner_.update(ipad_, sizeof ipad_);
    }

private:
    uint8_t ipad_[Sha256::kBlock];
    uint8_t opad_[Sha256::kBlock];
    Sha256 inner_;
};

// PBKDF2 with HMAC-SHA-256: out_len bytes derived from the password and salt
// with the iteration count (at least 1).
inline void pbkdf2_hmac_sha256(const void* password, size_t password_len, const void* salt, size_t salt_len,
                               uint32_t iterations, uint8_t* out, size_t out_len) {
    if (iterations == 0) iterations = 1;
    HmacSha256 mac(password, password_len);
    uint8_t u[Sha256::kDigest], t[Sha256::kDigest];
    for (uint32_t block = 1; out_len > 0; ++block) {
        const uint8_t index[4] = {static_cast<uint8_t>(block >> 24), static_cast<uint8_t>(block >> 16),
                                  static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
        mac.update(salt, salt_len);
        mac.update(index, 4);
        mac.finish(u);
        std::memcpy(t, u, sizeof t);
        for (uint32_t i = 1; i < iterations; ++i) {
            mac.update(u, sizeof u);
            mac.finish(u);
            for (size_t j = 0; j < sizeof t; ++j) t[j] ^= u[j];
        }
        const size_t take = out_len < sizeof t ? out_len : sizeof t;
        std::memcpy(out, t, take);
        out += take;
        out_len -= take;
    }
    wipe_bytes(u, sizeof u);
    wipe_bytes(t, sizeof t);
}

// True when the n bytes are equal; the time taken depends on n only.
inline bool equal_in_constant_time(const void* a, const void* b, size_t n) {
    const volatile uint8_t* x = static_cast<const uint8_t*>(a);
    const volatile uint8_t* y = static_cast<const uint8_t*>(b);
    uint8_t diff = 0;
    for (size_t i = 0; i < n; ++i) diff = static_cast<uint8_t>(diff | (x[i] ^ y[i]));
    return diff == 0;
}

}  // namespace kc
