// Explicit loads and stores of 16-, 32- and 64-bit integers in big- and
// little-endian byte order, of big-endian fields of any width, and a bounded
// reader and a writer of big-endian images. Every stored or shared format (save
// files, keyed and direct files, shared tables, p-code operands) goes through
// these; never copy a struct or a native integer to such bytes. libc only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Big-endian (most significant byte first).
inline constexpr uint16_t load_be16(const uint8_t* p) {
    return static_cast<uint16_t>((uint16_t{p[0]} << 8) | p[1]);
}
inline constexpr uint32_t load_be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline constexpr uint64_t load_be64(const uint8_t* p) {
    return (uint64_t{load_be32(p)} << 32) | load_be32(p + 4);
}
inline constexpr void store_be16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline constexpr void store_be32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
inline constexpr void store_be64(uint8_t* p, uint64_t v) {
    store_be32(p, static_cast<uint32_t>(v >> 32));
    store_be32(p + 4, static_cast<uint32_t>(v));
}

// Little-endian (least significant byte first).
inline constexpr uint16_t load_le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (uint16_t{p[1]} << 8));
}
inline constexpr uint32_t load_le32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline constexpr uint64_t load_le64(const uint8_t* p) {
    return uint64_t{load_le32(p)} | (uint64_t{load_le32(p + 4)} << 32);
}
inline constexpr void store_le16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline constexpr void store_le32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline constexpr void store_le64(uint8_t* p, uint64_t v) {
    store_le32(p, static_cast<uint32_t>(v));
    store_le32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Signed views of the same forms (two's complement, no undefined behaviour).
inline constexpr int16_t load_be16s(const uint8_t* p) { return static_cast<int16_t>(load_be16(p)); }
inline constexpr int32_t load_be32s(const uint8_t* p) { return static_cast<int32_t>(load_be32(p)); }
inline constexpr int64_t load_be64s(const uint8_t* p) { return static_cast<int64_t>(load_be64(p)); }
inline constexpr int16_t load_le16s(const uint8_t* p) { return static_cast<int16_t>(load_le16(p)); }
inline constexpr int32_t load_le32s(const uint8_t* p) { return static_cast<int32_t>(load_le32(p)); }
inline constexpr int64_t load_le64s(const uint8_t* p) { return static_cast<int64_t>(load_le64(p)); }

// Fields of any width from 1 to n bytes, big-endian: the value of the last eight
// bytes (fewer when n is smaller; 0 for n < 1).
inline constexpr uint64_t load_be_n(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = n > 8 ? n - 8 : 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}
// The same, sign-extended from the first byte when there are fewer than eight.
inline constexpr int64_t load_be_n_signed(const uint8_t* p, int n) {
    uint64_t v = load_be_n(p, n);
    if (n >= 1 && n < 8 && (p[0] & 0x80) != 0) v |= ~uint64_t{0} << (8 * n);
    return static_cast<int64_t>(v);
}
// n bytes holding the low min(n, 8) bytes of v at the end, `fill` in front of them.
inline constexpr void store_be_n(uint8_t* p, int n, uint64_t v, uint8_t fill = 0) {
    for (int i = 0; i < n; ++i) p[n - 1 - i] = i < 8 ? static_cast<uint8_t>(v >> (8 * i)) : fill;
}

// Reads big-endian fields in order from a bounded buffer. A read past the end
// fails the reader, and every read of a failed reader yields 0 (or nullptr), so
// that a truncated input is refused as a whole by one check at the end.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size, size_t pos = 0)
        : data_(data), size_(size), pos_(pos), ok_(pos <= size) {}

    // True when k more bytes are there; otherwise the reader fails.
    bool need(size_t k) {
        if (ok_ && size_ - pos_ < k) ok_ = false;
        return ok_;
    }
    uint8_t u8() { return need(1) ? data_[pos_++] : 0; }
    uint16_t u16() { return field<uint16_t>(2, load_be16); }
    uint32_t u32() { return field<uint32_t>(4, load_be32); }
    int32_t s32() { return field<int32_t>(4, load_be32s); }
    uint64_t u64() { return field<uint64_t>(8, load_be64); }
    int64_t s64() { return field<int64_t>(8, load_be64s); }
    // The next k bytes where they stand; nullptr when they are not all there.
    const uint8_t* bytes(size_t k) {
        if (!need(k)) return nullptr;
        const uint8_t* p = data_ + pos_;
        pos_ += k;
        return p;
    }
    // Copies the next k bytes out; out keeps its bytes when they are not there.
    void copy(uint8_t* out, size_t k) {
        if (const uint8_t* p = bytes(k)) std::memcpy(out, p, k);
    }
    void skip(size_t k) { bytes(k); }

    size_t pos() const { return pos_; }
    size_t size() const { return size_; }
    bool ok() const { return ok_; }
    bool failed() const { return !ok_; }
    void fail() { ok_ = false; }

private:
    template <class T, class Load>
    T field(size_t k, Load load) {
        if (!need(k)) return T{};
        const T v = load(data_ + pos_);
        pos_ += k;
        return v;
    }
    const uint8_t* data_;
    size_t size_;
    size_t pos_;
    bool ok_;
};

// Builds a big-endian image: appends fields at the end, and overwrites fields
// already in it (header words known only later).
class ByteWriter {
public:
    ByteWriter() = default;
    // An image that starts with `zeros` zero bytes (a header filled in later).
    explicit ByteWriter(size_t zeros) : out_(zeros, 0) {}

    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v) { append<2>(v, store_be16); }
    void u32(uint32_t v) { append<4>(v, store_be32); }
    void u64(uint64_t v) { append<8>(v, store_be64); }
    void bytes(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    // Overwrites bytes from offset at on; they must be in the image already.
    void put16(size_t at, uint16_t v) { store_be16(out_.data() + at, v); }
    void put32(size_t at, uint32_t v) { store_be32(out_.data() + at, v); }
    void put_bytes(size_t at, const void* p, size_t n) { std::memcpy(out_.data() + at, p, n); }

    size_t size() const { return out_.size(); }
    std::vector<uint8_t>& out() { return out_; }

private:
    template <size_t N, class T, class Store>
    void append(T v, Store store) {
        uint8_t b[N];
        store(b, v);
        out_.insert(out_.end(), b, b + N);
    }
    std::vector<uint8_t> out_;
};
