// Writers of the foreign formats' fixtures, built from the formats'
// descriptions (no outside tool writes these files): an image of bytes at
// offsets, and the golden files of each format (ACUCOBOL ACU-1, BBx BBX-1,
// Thoroughbred TB-1, C-ISAM CI-1, ICOBOL IC6-1 and IC5-1) that the unit tests
// and the whole-program tests read; IC6-2 has two keys.
#pragma once

#include <cstdint>
#include <string>

namespace foreign_fixtures {

// A fixture image: bytes written at offsets, the file growing as needed.
struct Image {
    std::string b;
    explicit Image(size_t size = 0) : b(size, '\0') {}
    static Image of(const std::string& bytes) {
        Image i;
        i.b = bytes;
        return i;
    }
    Image& at(size_t off, const std::string& bytes) {
        if (b.size() < off + bytes.size()) b.resize(off + bytes.size(), '\0');
        b.replace(off, bytes.size(), bytes);
        return *this;
    }
    Image& u8(size_t off, unsigned v) { return at(off, std::string(1, static_cast<char>(v))); }
    Image& be16(size_t off, unsigned v) { return u8(off, (v >> 8) & 0xFF).u8(off + 1, v & 0xFF); }
    Image& be32(size_t off, uint32_t v) { return be16(off, v >> 16).be16(off + 2, v & 0xFFFF); }
};

inline std::string padded(const std::string& s, size_t n, char pad = ' ') {
    std::string r = s;
    r.resize(n, pad);
    return r;
}

// ACU-1: 512-byte blocks, one key of 4 bytes, records of 20, a leaf at 0x200 and
// the records at 0x400. scale 2 gives the same file with 1024-byte blocks.
inline Image acu1(int scale = 1, int keys = 1) {
    size_t bs = 512 * static_cast<size_t>(scale);
    Image a(3 * bs);
    a.u8(7, scale == 1 ? 1 : 2).be16(0x60, 20).u8(0x64, static_cast<unsigned>(keys));
    for (int k = 0; k < keys; ++k) a.be32(0xA0 + 32 * static_cast<size_t>(k), static_cast<uint32_t>(bs)).u8(0xA7 + 32 * static_cast<size_t>(k), 4);
    size_t leaf = bs, data = 2 * bs;
    a.be16(leaf + 1, 36);
    const char* keys4[] = {"0001", "0003", "0005"};
    const char* names[] = {"SMITH", "JONES", "BROWN"};
    for (size_t i = 0; i < 3; ++i) {
        a.be32(leaf + 3 + 11 * i, static_cast<uint32_t>(-static_cast<int32_t>(data + 0x18 * i)));
        a.u8(leaf + 7 + 11 * i, 6).at(leaf + 10 + 11 * i, keys4[i]);
        a.at(data + 0x18 * i, std::string("\x00\x00\x80\x14", 4) + padded(std::string(keys4[i]) + names[i], 20));
    }
    a.at(3 * bs - 4, "\xFF\xFF\xFF\xFF");
    return a;
}

inline std::string rec_of(const std::string& key, const std::string& name) { return padded(key + name, 20); }

inline Image bbx1() {
    Image b(0x360);
    b.u8(8, 5).be16(0x0D, 32).be32(0x2F, 0x100);
    b.u8(0x100, 3);
    const char* keys[] = {"00001", "00002", "00003"};
    const char* recs[] = {"SMITH\n12.5\n", "JONES\n-0.25\n", "BROWNSTONE\n7\n"};
    for (size_t i = 0; i < 3; ++i) {
        b.at(0x105 + 13 * i, keys[i]).be32(0x10A + 13 * i, static_cast<uint32_t>(0x300 + 0x20 * i));
        b.at(0x300 + 0x20 * i, padded(recs[i], 32, '\0'));
    }
    return b;
}

inline Image tb1() {
    Image t(0x1200 + 3 * 40);
    t.u8(9, 12).be16(0x0A, 40).be32(0x0C, 100);
    t.u8(0x400, 2).at(0x405, "CUST00000001").be16(0x411, 1).at(0x415, "CUST00000002").be16(0x421, 2);
    t.at(0x1228, padded("SMITH\x8A" "12.5\x8A", 40, '\0')).at(0x1250, padded("JONES\x8A" "-0.25\x8A", 40, '\0'));
    return t;
}

inline Image cisam_index(bool two_level = false) {
    Image x(two_level ? 0x1400 : 0xC00);
    x.at(0, "\xFE\x53").be16(6, 0x3FF).be16(8, 1).be16(0x0D, 20).be32(0x0F, 2);
    x.at(0x406, std::string("\x00\x0C\x00\x00\x00\x03\x00\x00\x06\x00\x00\x00", 12));
    const char* keys[] = {"000010", "000020", "000030"};
    if (!two_level) {
        x.be16(0x800, 32);
        for (size_t i = 0; i < 3; ++i) x.at(0x802 + 10 * i, keys[i]).be32(0x808 + 10 * i, static_cast<uint32_t>(i + 1));
        return x;
    }
    // Root node 3 at level 1 over leaves 4 (10, 20) and 5 (30).
    x.be16(0x800, 22).at(0x802, "000020").be32(0x808, 4).at(0x80C, "000030").be32(0x812, 5).u8(0xBFE, 1);
    x.be16(0xC00, 22).at(0xC02, "000010").be32(0xC08, 1).at(0xC0C, "000020").be32(0xC12, 2);
    x.be16(0x1000, 12).at(0x1002, "000030").be32(0x1008, 3);
    return x;
}

inline Image cisam_data() {
    Image d;
    d.at(0, rec_of("000010", "SMITH") + "\x0A").at(21, rec_of("000020", "JONES") + "\x0A");
    d.at(42, rec_of("000030", "BROWN") + std::string(1, '\0'));
    return d;
}

struct IcobolFiles {
    Image data, index;
};

inline IcobolFiles ic6() {
    IcobolFiles f;
    f.data = Image(0x24E);
    f.data.u8(0, 6).be16(4, 20).be32(6, 0x200);
    f.data.be32(0x200, 0x21A).at(0x206, rec_of("000010", "SMITH"));
    f.data.be32(0x21A, 0x234).at(0x220, rec_of("000020", "JONES"));
    f.data.at(0x23A, rec_of("000030", "BROWN"));
    f.index = Image(0x1000);
    f.index.u8(0, 6).be16(6, 20).be16(0x10, 0).be32(0x30, 1).be16(0x34, 6);
    f.index.be32(0x800, 1).be16(0x804, 4).u8(0x806, 0x80);
    const char* keys[] = {"000010", "000020", "000030"};
    uint32_t addr[] = {0x200, 0x21A, 0x234};
    for (size_t i = 0; i < 3; ++i) f.index.be32(0x808 + 10 * i, addr[i]).at(0x80C + 10 * i, keys[i]);
    f.index.at(0x826, std::string("\xFF\xFF\x00\x00", 4) + std::string(6, '\xFF'));
    return f;
}

inline IcobolFiles ic5() {
    IcobolFiles f;
    f.data = ic6().data;
    f.data.u8(0, 5).be16(2, 20).be32(4, 0x200).be16(6, 0);
    f.data.be16(4, 0).be16(6, 0x200);   // first record address, 4 bytes at 4
    f.index = Image(0x400);
    f.index.u8(0, 5).be16(2, 20).be16(0x0A, 0).be16(0x26, 1).be16(0x28, 6);
    f.index.be16(0x200, 1).be16(0x202, 4).u8(0x204, 0x80);
    const char* keys[] = {"000010", "000020", "000030"};
    uint32_t addr[] = {0x200, 0x21A, 0x234};
    for (size_t i = 0; i < 3; ++i) f.index.be32(0x206 + 10 * i, addr[i]).at(0x20A + 10 * i, keys[i]);
    f.index.at(0x224, std::string("\xFF\xFF\x00\x00", 4) + std::string(6, '\xFF'));
    return f;
}

// IC6-2: version 6 with two keys: key 0 the number, key 1 the name (bytes 6-11
// of the record). Records carry two links; key-1 leaf entries four more bytes.
inline IcobolFiles ic6_two_keys() {
    IcobolFiles f;
    f.data = Image(0x25A);
    f.data.u8(0, 6).be16(4, 20).be32(6, 0x200);
    f.data.be32(0x200, 0x21E).be32(0x204, 0).at(0x20A, rec_of("000010", "SMITH"));
    f.data.be32(0x21E, 0x23C).be32(0x222, 0x200).at(0x228, rec_of("000020", "JONES"));
    f.data.be32(0x23C, 0).be32(0x240, 0x21E).at(0x246, rec_of("000030", "BROWN"));
    f.index = Image(0x1800);
    f.index.u8(0, 6).be16(6, 20).be16(0x10, 1).be32(0x30, 1).be16(0x34, 6).be32(0x46, 2).be16(0x4A, 6);
    f.index.be32(0x800, 1).be16(0x804, 4).u8(0x806, 0x80);
    const char* numbers[] = {"000010", "000020", "000030"};
    uint32_t by_number[] = {0x200, 0x21E, 0x23C};
    for (size_t i = 0; i < 3; ++i) f.index.be32(0x808 + 10 * i, by_number[i]).at(0x80C + 10 * i, numbers[i]);
    f.index.at(0x826, std::string("\xFF\xFF\x00\x00", 4) + std::string(6, '\xFF'));
    f.index.be32(0x1000, 2).be16(0x1004, 4).u8(0x1006, 0x81);
    const char* names[] = {"BROWN ", "JONES ", "SMITH "};
    uint32_t by_name[] = {0x23C, 0x21E, 0x200};
    for (size_t i = 0; i < 3; ++i) f.index.be32(0x1008 + 14 * i, by_name[i]).at(0x100C + 14 * i, names[i]);
    f.index.at(0x1008 + 14 * 3, std::string("\xFF\xFF\x00\x00", 4) + std::string(6, '\xFF'));
    return f;
}

}  // namespace foreign_fixtures
