// The stored password form of a user record ("QXNTPW"): the iteration count in
// decimal, "$", the 16-byte salt as 32 lowercase hex digits, "$", the 32-byte
// PBKDF2-HMAC-SHA-256 digest as 64 lowercase hex digits; and the user-name check that
// comes before any store key, path or command is formed from a name. One
// implementation for the session server and the user administrator. Headers only.
#pragma once
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "pbkdf2.h"

namespace kc {

inline constexpr uint32_t kStoredIterations = 10000;
inline constexpr uint32_t kMaxStoredIterations = 1000000;

inline std::string to_hex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(d[p[i] >> 4]);
        s.push_back(d[p[i] & 15]);
    }
    return s;
}

inline bool parse_hex(const std::string& text, uint8_t* out, size_t n) {
    if (text.size() != 2 * n) return false;
    auto v = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (size_t i = 0; i < n; ++i) {
        const int h = v(text[2 * i]), l = v(text[2 * i + 1]);
        if (h < 0 || l < 0) return false;
        out[i] = static_cast<uint8_t>(h * 16 + l);
    }
    return true;
}

inline std::string MakeStoredPassword(const char* password, const uint8_t salt[16], uint32_t iterations) {
    uint8_t digest[32];
    pbkdf2_hmac_sha256(password, std::strlen(password), salt, 16, iterations, digest, sizeof digest);
    std::string s = std::to_string(iterations) + "$" + to_hex(salt, 16) + "$" + to_hex(digest, 32);
    wipe_bytes(digest, sizeof digest);
    return s;
}

// A fresh salt from the system's random source; false when it gives none.
inline bool NewSalt(uint8_t salt[16]) {
    size_t got = 0;
    while (got < 16) {
        const ssize_t n = ::getrandom(salt + got, 16 - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

// The form for a password with a fresh salt and the usual count; empty when no salt
// could be had.
inline std::string MakeStoredPassword(const char* password) {
    uint8_t salt[16];
    if (!NewSalt(salt)) return std::string();
    return MakeStoredPassword(password, salt, kStoredIterations);
}

// True when password gives the stored digest; an empty form matches only an empty
// password. The comparison takes the same time wherever the digests differ.
inline bool CheckStoredPassword(const std::string& stored, const char* password) {
    if (stored.empty()) return password[0] == 0;
    const size_t a = stored.find('$');
    const size_t b = a == std::string::npos ? a : stored.find('$', a + 1);
    if (b == std::string::npos) return false;
    const std::string count = stored.substr(0, a);
    if (count.empty() || count.size() > 9 || count.find_first_not_of("0123456789") != std::string::npos) return false;
    const uint32_t iterations = static_cast<uint32_t>(std::stoul(count));
    uint8_t salt[16], want[32], got[32];
    if (iterations == 0 || iterations > kMaxStoredIterations || !parse_hex(stored.substr(a + 1, b - a - 1), salt, 16) ||
        !parse_hex(stored.substr(b + 1), want, 32))
        return false;
    pbkdf2_hmac_sha256(password, std::strlen(password), salt, sizeof salt, iterations, got, sizeof got);
    const bool same = equal_in_constant_time(got, want, sizeof got);
    wipe_bytes(got, sizeof got);
    return same;
}

// User names that may become a store key: not empty, at most 128 bytes, without
// "\", "/", control bytes or "..".
inline bool SafeUserName(const std::string& user) {
    if (user.empty() || user.size() > 128) return false;
    if (user.find("..") != std::string::npos) return false;
    for (unsigned char c : user)
        if (c == '\\' || c == '/' || c < 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace kc
