// The foreign file readers against fixtures written here from the formats'
// descriptions (no outside tool writes these files): the golden records of each
// format, then damaged variants, each of which must answer a negative status
// without crashing, hanging or changing the file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foreign_fixtures.h"
#include "foreign_reader.h"

using namespace foreign;
using namespace foreign_fixtures;

namespace {

class Foreign : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelm-foreign-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        for (ForeignFileReader* r : {&acucobol_reader(), &bbx_reader(), &thoroughbred_reader(), &cisam_reader(),
                                     &icobol_reader()})
            r->init();
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string write(const std::string& name, const Image& img) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << img.b;
        return path;
    }
    static std::string read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::string dir_;
};

// ---- ACUCOBOL ----

TEST_F(Foreign, AcucobolReadsInKeyOrder) {
    for (int scale : {1, 2}) {
        acucobol_reader().init();
        std::string path = write("acu1", acu1(scale));
        std::string before = read(path);
        ForeignFileReader& r = acucobol_reader();
        int h = r.open(path, false, "");
        ASSERT_EQ(h, 0) << "scale " << scale;
        EXPECT_EQ(r.key_length(h, 0), 4);
        EXPECT_EQ(r.record_length(h), 20);
        std::string rec;
        EXPECT_EQ(r.next(h, 0, rec), ST_DONE);
        EXPECT_EQ(rec, rec_of("0001", "SMITH"));
        EXPECT_EQ(r.next(h, 0, rec), ST_DONE);
        EXPECT_EQ(rec, rec_of("0003", "JONES"));
        EXPECT_EQ(r.next(h, 0, rec), ST_DONE);
        EXPECT_EQ(rec, rec_of("0005", "BROWN"));
        EXPECT_EQ(r.next(h, 0, rec), ST_END);
        EXPECT_EQ(r.get(h, 0, "0002", rec), ST_NOT_FOUND);
        EXPECT_EQ(r.next(h, 0, rec), ST_DONE);
        EXPECT_EQ(rec, rec_of("0003", "JONES")) << "the position is at the next greater key";
        EXPECT_EQ(r.get(h, 0, "0005", rec), ST_DONE);
        EXPECT_EQ(rec, rec_of("0005", "BROWN"));
        EXPECT_EQ(r.start(h, 0, "9999"), ST_DONE);
        EXPECT_EQ(r.next(h, 0, rec), ST_END);
        EXPECT_EQ(r.next(h, 1, rec), -7);
        EXPECT_EQ(r.close(h), 0);
        EXPECT_EQ(r.close(h), -4);
        EXPECT_EQ(read(path), before);
    }
}

TEST_F(Foreign, AcucobolPrefixKeysTreesCompressionAndHandles) {
    ForeignFileReader& r = acucobol_reader();
    std::string rec;
    // ACU-1c: the second key in prefix form (3 replaces index 3 of 0001).
    Image c = acu1();
    c.at(0x20E, std::string("\xFF\xFF\xFB\xE8\x02\x04\x33", 7));
    Image third;
    c.at(0x215, std::string("\xFF\xFF\xFB\xD0\x06\x00\x00", 7) + "0005").be16(0x201, 0x20);
    c.at(0x220, std::string(4, '\0'));
    int h = r.open(write("acu1c", c), false, "");
    ASSERT_GE(h, 0);
    EXPECT_EQ(r.get(h, 0, "0003", rec), ST_DONE);
    EXPECT_EQ(rec, rec_of("0003", "JONES"));
    EXPECT_EQ(r.next(h, 0, rec), ST_DONE);
    EXPECT_EQ(rec, rec_of("0005", "BROWN"));

    // ACU-1t: an internal root over two leaves.
    Image t(0xA00);
    t.u8(7, 1).be16(0x60, 20).u8(0x64, 1).be32(0xA0, 0x200).u8(0xA7, 4);
    t.be16(0x201, 25).at(0x203, std::string("\x00\x00\x04\x00\x06\x00\x00", 7) + "0003");
    t.at(0x20E, std::string("\x00\x00\x06\x00\x06\x00\x00", 7) + "0005");
    t.be16(0x401, 25).be32(0x403, static_cast<uint32_t>(-0x800)).u8(0x407, 6).at(0x40A, "0001");
    t.be32(0x40E, static_cast<uint32_t>(-0x818)).u8(0x412, 6).at(0x415, "0003");
    t.be16(0x601, 14).be32(0x603, static_cast<uint32_t>(-0x830)).u8(0x607, 6).at(0x60A, "0005");
    for (int i = 0; i < 3; ++i) {
        const char* k[] = {"0001", "0003", "0005"};
        t.at(0x800 + 0x18 * static_cast<size_t>(i), std::string("\x00\x00\x80\x14", 4) + rec_of(k[i], "X"));
    }
    t.at(0x9FC, "\xFF\xFF\xFF\xFF");
    int ht = r.open(write("acu1t", t), false, "");
    std::vector<std::string> order;
    while (r.next(ht, 0, rec) == ST_DONE) order.push_back(rec.substr(0, 4));
    EXPECT_EQ(order, (std::vector<std::string>{"0001", "0003", "0005"}));
    EXPECT_EQ(r.get(ht, 0, "0004", rec), ST_NOT_FOUND);
    EXPECT_EQ(r.next(ht, 0, rec), ST_DONE);
    EXPECT_EQ(rec.substr(0, 4), "0005");

    // ACU-3: a compressed record; another stored as is (bit 15) in the same file.
    Image z = acu1();
    z.u8(0x65, 1).at(0x400, std::string("\x00\x00\x00\x09\x41\x42\xFE\x2A\x05\xFB\x03\xFA\xFD", 13));
    int hz = r.open(write("acu3", z), false, "");
    EXPECT_EQ(r.next(hz, 0, rec), ST_DONE);
    EXPECT_EQ(rec, std::string("AB*****\0\0\0\xFD", 11) + std::string(9, '\0'));
    EXPECT_EQ(r.next(hz, 0, rec), ST_DONE);
    EXPECT_EQ(rec, rec_of("0003", "JONES"));

    // Two keys: NEXT on key 1 after a START on key 0.
    int h2 = r.open(write("acu2", acu1(1, 2)), false, "");
    EXPECT_EQ(r.start(h2, 0, "0001"), ST_DONE);
    EXPECT_EQ(r.next(h2, 1, rec), -6);

    // 20 handles in all.
    r.init();
    std::string path = write("many", acu1());
    for (int i = 0; i < 20; ++i) EXPECT_EQ(r.open(path, false, ""), i);
    EXPECT_EQ(r.open(path, false, ""), -2);
    EXPECT_EQ(r.close(3), 0);
    EXPECT_EQ(r.open(path, false, ""), 3) << "the lowest free handle";
}

// ---- BBx and Thoroughbred ----

TEST_F(Foreign, BbxTemplatesConversionAndWalk) {
    FieldTemplate t;
    ASSERT_TRUE(parse_template("A10N5.1", &t));
    EXPECT_EQ(t.codes, (std::vector<int32_t>{-10, 1005}));
    EXPECT_EQ(t.total, 15);
    EXPECT_FALSE(parse_template("X5", &t));
    EXPECT_FALSE(parse_template("N5.", &t));
    ASSERT_TRUE(parse_template("", &t));
    EXPECT_EQ(t.total, 0);
    int64_t v;
    ASSERT_TRUE(scaled_decimal("2.675", 2, 8, &v));
    EXPECT_EQ(v, 268) << "exact decimal, half away from zero";
    ASSERT_TRUE(scaled_decimal("-0.25", 1, 3, &v));
    EXPECT_EQ(v, -3);
    EXPECT_FALSE(scaled_decimal("300", 0, 1, &v)) << "does not fit one byte";
    EXPECT_FALSE(scaled_decimal("1x", 0, 4, &v));

    ForeignFileReader& r = bbx_reader();
    std::string path = write("bbx1", bbx1());
    std::string before = read(path);
    EXPECT_EQ(r.open(path, false, "X5"), -5);
    int h = r.open(path, false, "A10N5.1");
    ASSERT_EQ(h, 0);
    EXPECT_EQ(r.key_length(h, 0), 5);
    EXPECT_EQ(r.record_length(h), 15);
    std::string rec;
    EXPECT_EQ(r.get(h, 0, "00001", rec), 0);
    EXPECT_EQ(rec, std::string("SMITH     \x00\x00\x00\x00\x7D", 15));
    EXPECT_EQ(r.get(h, 0, "00004", rec), -4);
    EXPECT_EQ(r.start(h, 3, "00001"), -2);
    int h3 = r.open(path, false, "A10N3.1");
    EXPECT_EQ(r.get(h3, 0, "00002", rec), 0);
    EXPECT_EQ(rec, std::string("JONES     \xFF\xFF\xFD", 13));
    // A name too long for its field: the record still answers 0, its fields blanks and zeros.
    int h4 = r.open(path, false, "A5N5.1");
    EXPECT_EQ(r.get(h4, 0, "00003", rec), 0);
    EXPECT_EQ(rec, std::string("     \0\0\0\0\0", 10));
    EXPECT_EQ(r.start(h, 0, "00002"), 0);
    EXPECT_EQ(r.next(h, 0, rec), 0);
    EXPECT_EQ(rec.substr(0, 5), "JONES");
    EXPECT_EQ(r.next(h, 0, rec), 0);
    EXPECT_EQ(rec.substr(0, 10), "BROWNSTONE");
    EXPECT_EQ(r.next(h, 0, rec), ST_END);
    EXPECT_EQ(read(path), before);

    // BBX-2: two levels, entries of the root hold records too.
    Image b2(0x760);
    b2.u8(8, 5).be16(0x0D, 32).be32(0x2F, 0x100);
    b2.u8(0x100, 1).be32(0x101, 0x300).at(0x105, "00002").be32(0x10A, 0x720).be32(0x10E, 0x500);
    b2.u8(0x300, 1).at(0x305, "00001").be32(0x30A, 0x700);
    b2.u8(0x500, 1).at(0x505, "00003").be32(0x50A, 0x740);
    b2.at(0x700, padded("A\n1\n", 32, '\0')).at(0x720, padded("B\n2\n", 32, '\0')).at(0x740, padded("C\n3\n", 32, '\0'));
    int hb = r.open(write("bbx2", b2), false, "A1N1");
    std::string order;
    while (r.next(hb, 0, rec) == 0) order += rec.substr(0, 1);
    EXPECT_EQ(order, "ABC");
    EXPECT_EQ(r.get(hb, 0, "00003", rec), 0);
    EXPECT_EQ(rec, std::string("C\x03", 2));
}

TEST_F(Foreign, ThoroughbredRecordsAndTemplate) {
    ForeignFileReader& r = thoroughbred_reader();
    std::string path = write("tb1", tb1());
    int h = r.open(path, false, "A10N5.1");
    ASSERT_EQ(h, 0);
    std::string rec;
    EXPECT_EQ(r.next(h, 0, rec), -1) << "no start yet";
    EXPECT_EQ(r.get(h, 0, "CUST00000001", rec), 0);
    EXPECT_EQ(rec, std::string("SMITH\0\0\0\0\0\x00\x00\x00\x00\x7D", 15));
    EXPECT_EQ(r.start(h, 0, "CUST00000001"), 0);
    EXPECT_EQ(r.next(h, 0, rec), 0);
    EXPECT_EQ(r.next(h, 0, rec), 0);
    EXPECT_EQ(rec.substr(0, 5), "JONES");
    EXPECT_EQ(r.next(h, 0, rec), ST_END);
    EXPECT_EQ(r.get(h, 0, "CUST00000009", rec), -4);
    EXPECT_EQ(r.start(h, 1, "X"), -2);
    int h2 = r.open(path, false, "A3N5.1");
    EXPECT_EQ(r.get(h2, 0, "CUST00000001", rec), -3) << "a name too long for its field";
    for (int i = 2; i < 8; ++i) EXPECT_EQ(r.open(path, false, ""), i);
    EXPECT_EQ(r.open(path, false, ""), -2);
}

// ---- C-ISAM ----

TEST_F(Foreign, CisamKeysAndDeletedRecords) {
    ForeignFileReader& r = cisam_reader();
    for (bool two : {false, true}) {
        r.init();
        std::string base = dir_ + (two ? "/two" : "/cust");
        write(two ? "two.dat" : "cust.dat", cisam_data());
        write(two ? "two.IDX" : "cust.IDX", cisam_index(two));
        int h = r.open(base, false, "");
        ASSERT_EQ(h, 0) << two;
        EXPECT_EQ(r.key_length(h, 0), 6);
        EXPECT_EQ(r.record_length(h), 20);
        std::string rec;
        EXPECT_EQ(r.start(h, 0, "000015"), 0);
        EXPECT_EQ(r.next(h, 0, rec), 0);
        EXPECT_EQ(rec, rec_of("000020", "JONES")) << two;
        EXPECT_EQ(r.get(h, 0, "000015", rec), ST_NOT_FOUND);
        EXPECT_EQ(r.get(h, 0, "000020", rec), 0);
        EXPECT_EQ(r.next(h, 0, rec), ST_DELETED) << "the record after it, flagged deleted";
        EXPECT_EQ(rec, rec_of("000030", "BROWN"));
        EXPECT_EQ(r.next(h, 0, rec), ST_END);
        EXPECT_EQ(r.get(h, 0, "000099", rec), ST_END);
        EXPECT_EQ(r.next(h, 1, rec), -6);
        EXPECT_EQ(r.close(h), 0);
        EXPECT_EQ(r.close(h), -5);
        EXPECT_EQ(r.close(9), -4);
    }
    Image bad = cisam_index();
    bad.u8(1, 0x54);
    write("bad.dat", cisam_data());
    write("bad.idx", bad);
    EXPECT_EQ(r.open(dir_ + "/bad", false, ""), -7);
    EXPECT_EQ(r.open(dir_ + "/none", false, ""), -1);
}

// ---- ICOBOL ----

TEST_F(Foreign, IcobolChainsVariantsAndNames) {
    ForeignFileReader& r = icobol_reader();
    mkdir((dir_ + "/data").c_str(), 0700);
    IcobolFiles f = ic6();
    write("data/Cust.XD", f.data);
    write("data/Cust.NX", f.index);
    EXPECT_EQ(r.open(dir_ + "/data/cust", false, ""), -1) << "lower-case name: .xd and .nx";
    int h = r.open(dir_ + "/data/Cust", false, "");
    ASSERT_EQ(h, 0);
    std::string rec;
    std::vector<std::string> order;
    int s;
    while ((s = r.next(h, 0, rec)) == ST_DONE) order.push_back(rec.substr(0, 6));
    EXPECT_EQ(s, ST_END);
    EXPECT_EQ(order, (std::vector<std::string>{"000010", "000020", "000030"}));
    EXPECT_EQ(r.get(h, 0, "000020", rec), 0);
    EXPECT_EQ(rec, rec_of("000020", "JONES"));
    EXPECT_EQ(r.next(h, 0, rec), 0);
    EXPECT_EQ(rec.substr(0, 6), "000030");
    EXPECT_EQ(r.get(h, 0, "000015", rec), ST_NOT_FOUND);
    EXPECT_EQ(r.start(h, 0, "000015"), 0);
    EXPECT_EQ(r.next(h, 0, rec), 0);
    EXPECT_EQ(rec.substr(0, 6), "000020");
    EXPECT_EQ(r.next(h, 1, rec), -6);

    // A deleted record (bit 7 of its first byte) answers 3 and the chain goes on.
    IcobolFiles d = ic6();
    d.data.u8(0x21A, 0x80);
    write("del.xd", d.data);
    write("del.nx", d.index);
    int hd = r.open(dir_ + "/del", false, "");
    EXPECT_EQ(r.next(hd, 0, rec), 0);
    EXPECT_EQ(r.next(hd, 0, rec), ST_DELETED);
    EXPECT_EQ(r.next(hd, 0, rec), 0);
    EXPECT_EQ(rec.substr(0, 6), "000030");

    // The older layout, and data and index of different versions.
    IcobolFiles o = ic5();
    write("old.xd", o.data);
    write("old.nx", o.index);
    int ho = r.open(dir_ + "/old", false, "");
    ASSERT_GE(ho, 0);
    EXPECT_EQ(r.get(ho, 0, "000030", rec), 0);
    EXPECT_EQ(rec, rec_of("000030", "BROWN"));
    write("mix.xd", ic6().data);
    write("mix.nx", o.index);
    EXPECT_EQ(r.open(dir_ + "/mix", false, ""), -8);
    IcobolFiles l = ic6();
    l.index.be16(6, 21);
    write("len.xd", l.data);
    write("len.nx", l.index);
    EXPECT_EQ(r.open(dir_ + "/len", false, ""), -9);
    EXPECT_EQ(r.close(h), 0);
    EXPECT_EQ(r.close(h), -5);
}

TEST_F(Foreign, IcobolSecondKey) {
    IcobolFiles f = ic6_two_keys();
    write("two.xd", f.data);
    write("two.nx", f.index);
    ForeignFileReader& r = icobol_reader();
    int h = r.open(dir_ + "/two", false, "");
    ASSERT_GE(h, 0);
    EXPECT_EQ(r.key_length(h, 1), 6);
    std::string rec;
    EXPECT_EQ(r.next(h, 1, rec), ST_END) << "key 1 has no position before a start";
    EXPECT_EQ(r.start(h, 1, "JONES "), 0);
    std::vector<std::string> names;
    while (r.next(h, 1, rec) == ST_DONE) names.push_back(rec.substr(6, 5));
    EXPECT_EQ(names, (std::vector<std::string>{"JONES", "SMITH"}));
    EXPECT_EQ(r.get(h, 1, "BROWN ", rec), 0);
    EXPECT_EQ(rec, rec_of("000030", "BROWN"));
    EXPECT_EQ(r.next(h, 1, rec), 0);
    EXPECT_EQ(rec.substr(6, 5), "JONES");
    EXPECT_EQ(r.next(h, 0, rec), 0) << "key 0 keeps its own place";
    EXPECT_EQ(rec.substr(0, 6), "000010");
    EXPECT_EQ(r.get(h, 1, "ADAMS ", rec), ST_NOT_FOUND);
    EXPECT_EQ(r.start(h, 2, "X"), -6);
}

TEST_F(Foreign, IcobolTraceLines) {
    IcobolFiles f = ic6();
    write("cust.xd", f.data);
    write("cust.nx", f.index);
    setenv("ICDEBUG", "", 1);
    icobol_reader().init();
    unsetenv("ICDEBUG");
    int h = icobol_reader().open(dir_ + "/cust", false, "");
    ASSERT_GE(h, 0);
    std::string rec;
    testing::internal::CaptureStderr();
    icobol_reader().start(h, 0, "000020");
    icobol_reader().next(h, 0, rec);
    std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("StartIndex 0 0 k=30 30 30 30\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" 00000001\n"), std::string::npos) << "icobolV6_search: the node number\n" << trace;
    EXPECT_NE(trace.find("do_read "), std::string::npos) << trace;
    EXPECT_NE(trace.find(" 0000021a\n"), std::string::npos) << trace;
    icobol_reader().init();   // ICDEBUG unset: the trace is off again
    h = icobol_reader().open(dir_ + "/cust", false, "");
    testing::internal::CaptureStderr();
    icobol_reader().next(h, 0, rec);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// ---- damaged files: a negative status, never a crash, a hang or a write ----

TEST_F(Foreign, DamagedFilesAnswerNegativeStatus) {
    std::string rec;
    auto walk = [&](ForeignFileReader& r, int h, int key) {
        int s = 0;
        for (int i = 0; i < 1000 && s == 0; ++i) s = r.next(h, key, rec);
        return s;
    };
    struct Acu {
        const char* why;
        Image img;
    };
    std::vector<Acu> acu;
    acu.push_back({"used bytes beyond the block", acu1().be16(0x201, 0x300)});
    acu.push_back({"root outside the file", acu1().be32(0xA0, 0x10000)});
    acu.push_back({"a record outside the file", acu1().be32(0x203, static_cast<uint32_t>(-0x9000))});
    acu.push_back({"a stored length beyond the area", acu1().be16(0x402, 0x80FF)});
    acu.push_back({"an internal block pointing at itself", acu1().be32(0x203, 0x200).be32(0x20E, 0x200)});
    acu.push_back({"the file cut short", Image::of(acu1().b.substr(0, 0x300))});
    acu.push_back({"a prefix entry past the key", acu1().at(0x20E, std::string("\xFF\xFF\xFB\xE8\x04\x04\x33\x33\x33", 9))});
    Image cz = acu1();
    cz.u8(0x65, 1).at(0x400, std::string("\x00\x00\x00\x03\x41\xFE\x2A", 7));
    acu.push_back({"a compressed run cut off", cz});
    Image ov = acu1();
    ov.u8(0x65, 1).at(0x400, std::string("\x00\x00\x00\x03\xFE\x2A\xFF", 7));
    acu.push_back({"a compressed run beyond the record", ov});
    for (size_t i = 0; i < acu.size(); ++i) {
        std::string path = write("acu-bad" + std::to_string(i), acu[i].img);
        std::string before = read(path);
        ForeignFileReader& r = acucobol_reader();
        int h = r.open(path, false, "");
        if (h >= 0) {
            EXPECT_LT(walk(r, h, 0), 0) << acu[i].why;
            r.get(h, 0, "0003", rec);   // answers, whatever the damage
            r.close(h);
        }
        EXPECT_EQ(read(path), before) << acu[i].why;
    }

    // BBx: entries beyond the block, a child cycle, a record outside the file.
    std::vector<std::pair<const char*, Image>> bbx = {
        {"count beyond the block", bbx1().u8(0x100, 200)},
        {"a record outside the file", bbx1().be32(0x10A, 0x90000)},
        {"a child pointing at its own block", bbx1().be32(0x101, 0x100)},
    };
    for (auto& [why, img] : bbx) {
        std::string path = write("bbx-bad", img);
        int h = bbx_reader().open(path, false, "A10N5.1");
        ASSERT_GE(h, 0) << why;
        EXPECT_LT(walk(bbx_reader(), h, 0), 0) << why;
        bbx_reader().close(h);
    }
    EXPECT_EQ(bbx_reader().open(write("bbx-short", Image(100)), false, "A1"), -1) << "a header cut short";

    // Thoroughbred: a leftmost child cycle, a record number outside the file.
    std::vector<std::pair<const char*, Image>> tb = {
        {"a child pointing at its own block", tb1().be16(0x403, 1)},
        {"a record outside the file", tb1().be16(0x411, 0x7FFF)},
        {"count beyond the block", tb1().u8(0x400, 250)},
    };
    for (auto& [why, img] : tb) {
        std::string path = write("tb-bad", img);
        int h = thoroughbred_reader().open(path, false, "A10N5.1");
        ASSERT_GE(h, 0) << why;
        int s = thoroughbred_reader().start(h, 0, "CUST00000000");
        if (s == 0) s = walk(thoroughbred_reader(), h, 0);
        EXPECT_LT(s, 0) << why;
        thoroughbred_reader().close(h);
    }

    // C-ISAM: used bytes beyond the node, a child loop, a record number past the data.
    std::vector<std::pair<const char*, Image>> ci = {
        {"used bytes beyond the node", cisam_index().be16(0x800, 0x7FF)},
        {"a level-1 node pointing at itself", cisam_index().u8(0xBFE, 1)},
        {"a record past the data file", cisam_index().be32(0x808, 999)},
        {"a key description past the node", cisam_index().be16(0x406, 0x7FF)},
        {"more than 8 keys", cisam_index().be16(8, 9)},
        {"the dictionary cut short", Image::of(cisam_index().b.substr(0, 300))},
    };
    write("ci-bad.dat", cisam_data());
    for (auto& [why, img] : ci) {
        std::string path = write("ci-bad.idx", img);
        std::string before = read(path);
        int h = cisam_reader().open(dir_ + "/ci-bad", false, "");
        if (h >= 0) {
            EXPECT_LT(walk(cisam_reader(), h, 0), 0) << why;
            cisam_reader().close(h);
        }
        EXPECT_EQ(read(path), before) << why;
    }

    // ICOBOL: a chain that comes back to itself, a node of the wrong number, a
    // key greater than every key of a node, a record cut off.
    IcobolFiles loop = ic6();
    loop.data.be32(0x21A, 0x200);
    IcobolFiles wrong = ic6();
    wrong.index.be32(0x800, 7);
    IcobolFiles cut = ic6();
    cut.data.b.resize(0x240);
    cut.data.b.resize(0x240);
    std::vector<std::pair<const char*, IcobolFiles>> ic = {{"a chain in a circle", loop}, {"a node of the wrong number", wrong},
                                                           {"a record cut off", cut}};
    for (auto& [why, files] : ic) {
        write("ic-bad.xd", files.data);
        write("ic-bad.nx", files.index);
        int h = icobol_reader().open(dir_ + "/ic-bad", false, "");
        ASSERT_GE(h, 0) << why;
        int s = walk(icobol_reader(), h, 0);
        int g = icobol_reader().get(h, 0, "000030", rec);
        EXPECT_TRUE(s < 0 || g < 0) << why << " " << s << " " << g;
        icobol_reader().close(h);
    }
    IcobolFiles sentinel = ic6();
    sentinel.index.at(0x826, std::string(10, '\0')).be16(0x804, 3);
    write("ic-max.xd", sentinel.data);
    write("ic-max.nx", sentinel.index);
    int h = icobol_reader().open(dir_ + "/ic-max", false, "");
    EXPECT_EQ(icobol_reader().start(h, 0, "999999"), -7) << "a key greater than every key of the node";
}

}  // namespace

#include "drask_ic.h"

TEST(DraskIc, ExistenceNames) {
    struct Row {
        int reader;
        const char* path;
        const char* name;
        const char* why;
    };
    const Row rows[] = {
        {0, "data/Cust", "data/Cust.XD", "ICOBOL: a capital in the last component"},
        {0, "data/cuSt", "data/cuSt.XD", "ICOBOL: any capital of the last component, as the reader opens it"},
        {0, "DATA/cust", "DATA/cust.xd", "ICOBOL: the directory part does not count"},
        {0, "1cust", "1cust.xd", "ICOBOL: no capital"},
        {1, "Cust", "Cust.IDX", "C-ISAM: the first character, no slash"},
        {1, "d/cUST", "d/cUST.idx", "C-ISAM: a lower-case first character"},
        {1, "d/9", "d/9.idx", "C-ISAM: a digit"},
        {2, "tb1", "tb1", "Thoroughbred: the path itself"},
        {3, "Bbx", "Bbx", "BBx: the path itself"},
        {4, "acu", "acu", "ACUCOBOL: the path itself"},
    };
    for (const Row& r : rows) EXPECT_EQ(drask_ic_existence_name(r.reader, r.path), r.name) << r.why;
}
