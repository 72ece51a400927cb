// Logical files from BASIC: LOPEN through a volume file (both record layouts)
// with the LFTABL$ records it writes, one data channel shared by the logical
// files of a data file, records handed out, written, read and given back,
// keyed statements on a logical index, LOPEN1 on an open channel, and the
// errors of missing or damaged volume files and of the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "case_table.h"
#include "kelm_session.h"

namespace {

using e2e::Kelm;

std::string be(uint64_t v, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

std::string padded(const std::string& name, size_t n, char fill = ' ') {
    std::string s = name.substr(0, n);
    s.resize(n, fill);
    return s;
}

// A volume record with byte 20 = 0: 2-byte block, 3-byte count.
std::string short_record(const std::string& name, int block, int length, char type, int count) {
    std::string r = padded(name, 10) + be(block, 2) + be(length, 2) + type + be(count, 3);
    r.resize(32, '\0');
    return r;
}

// A volume record with byte 20 set: 3-byte block, 4-byte count.
std::string long_record(const std::string& name, int block, int length, char type, int count) {
    std::string r = padded(name, 10) + be(block, 3) + be(length, 2) + type + be(count, 4) + '\x01';
    r.resize(32, '\0');
    return r;
}

// The data file: a direct area (record length 100) at block 2, a direct area
// with a free chain (record length 20) at block 4, an empty index for keys of 10
// bytes at block 8 (capacity 100 blocks, its own primary area after it).
std::string data_file() {
    std::string f(4096, '\0');
    const std::string empty_header = std::string("\xFF\xFE", 2) + be(0xFFFFFFFF, 4) + be(0, 4) + be(0, 4);
    f.replace(1024, empty_header.size(), empty_header);
    f.replace(2048, empty_header.size(), empty_header);
    std::string header(512, '\0');
    header.replace(0, 12, be(14, 2) + be(36, 2) + be(100, 2) + be(2, 2) + be(1, 2) + be(18, 2));
    header.replace(20, 4, "\xAB\xCD\xEF\x01");
    std::string root(512, '\xFF');
    root.replace(0, 2, be(1, 2));
    return f + header + root;
}

e2e::Files volume_files() {
    return {{"CUSTVL", short_record("CUST", 2, 100, 'D', 1000) + long_record("ORDERS", 4, 20, 'l', 5) +
                           std::string(32, '\0') + short_record("CIDX", 8, 0, 'I', 0)},
            {"CUSTDB", data_file()},
            {"PLAIN", "not a volume"},
            {"SHORTVL", "tiny"}};
}

std::string run(Kelm& k, const std::vector<std::string>& program) {
    k.lines(program);
    return k.line("RUN");
}

}  // namespace

TEST(LogicalFiles, OpenedThroughAVolumeFile) {
    Kelm k({}, {}, {}, "* ", volume_files());
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    const std::string out = run(k, {
        "10 DIM LFTABL$(260),N$(10),R$(100),K$(10),C$(544)",
        "20 N$=\"CUST\"",
        "30 LOPEN FILE(1,N$,0)\"CUSTVL\"",
        "40 PRINT \"CUST\";ASC(LFTABL$(1,2));ASC(LFTABL$(3,6));LFTABL$(9,18);ASC(LFTABL$(19,20));"
        "ASC(LFTABL$(21,24));LFTABL$(25,25)",
        "50 N$=\"ORDERS\"",
        "60 LOPEN FILE(2,N$)\"CUSTVL\"",
        "70 PRINT \"ORDERS\";ASC(LFTABL$(27,28));ASC(LFTABL$(29,32));ASC(LFTABL$(45,46));ASC(LFTABL$(47,50));"
        "LFTABL$(51,51)",
        // Records handed out, written, read back, given back and handed out again.
        "100 GETREC 2,A",
        "110 GETREC 2,B",
        "120 R$=\"FIRST\"",
        "130 LWRITE FILE(2,A)R$",
        "140 R$=\"SECOND\"",
        "150 LWRITE FILE(2,B)R$",
        "160 LREAD FILE(2,A)R$",
        "170 PRINT \"RECORDS\";A;B;R$(1,5);LEN(R$)",
        "180 DELREC 2,A",
        "190 GETREC 2,D",
        "200 PRINT \"AGAIN\";D",
        "210 GETREC 2,E",
        "220 GETREC 2,F",
        "230 GETREC 2,G",
        "240 GETREC 2,H",
        "250 PRINT \"FULL\";E;F;G;H",
        "260 LREAD FILE(1,0)R$",
        "270 PRINT \"HEADER\";ASC(R$(1,2))",
        // The index of the same data file, through the logical forms.
        "300 N$=\"CIDX\"",
        "310 LOPEN FILE(3,N$)\"CUSTVL\"",
        "320 PRINT \"SHARED\";ASC(LFTABL$(53,54));ASC(LFTABL$(1,2))",
        "330 FOR I=1 TO 5",
        "340 K$=\"KEY\",CHR$(48+I)",
        "350 V=I*100",
        "360 KADD 3,K$,C$,V",
        "370 NEXT I",
        "380 K$=\"KEY3\"",
        "390 KFIND 3,K$,C$,V",
        "400 KNEXT 3,K$,C$,V",
        "410 PRINT \"INDEX\";V;K$(1,4)",
        "420 KPREV 3,K$,C$,V",
        "430 KPREV 3,K$,C$,V",
        "440 PRINT \"BACK\";V;K$(1,4)",
        "450 KDEL 3,K$,C$,V",
        "460 KFIND 3,K$,C$,V",
        "470 PRINT \"GONE\";V;K$(1,4)",
        "480 KFIND 1,K$,C$,V",
    });
    EXPECT_NE(out.find("CUST 0  1024 CUST       100  1000 D\n"), std::string::npos)
        << "the table record: data channel (the first free one, 0), block x 512, name, record length, count, type\n" << out;
    EXPECT_NE(out.find("ORDERS 0  2048  20  5 L\n"), std::string::npos)
        << "the layout with a 3-byte block and a 4-byte count; the type upper-cased\n" << out;
    EXPECT_NE(out.find("RECORDS 1  2 FIRST 20 \n"), std::string::npos) << out;
    EXPECT_NE(out.find("AGAIN 1 \n"), std::string::npos) << "a record given back is handed out first\n" << out;
    EXPECT_NE(out.find("FULL 3  4  5 -1 \n"), std::string::npos) << "beyond the count: -1\n" << out;
    EXPECT_NE(out.find("HEADER 65534 \n"), std::string::npos) << "record 0 of a type D file is its header record\n"
                                                           << out;
    EXPECT_NE(out.find("SHARED 0  0 \n"), std::string::npos) << "one channel for the data file\n" << out;
    EXPECT_NE(out.find("INDEX 400 KEY4\n"), std::string::npos) << out;
    EXPECT_NE(out.find("BACK 200 KEY2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("GONE-300 KEY3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR 89 - "), std::string::npos) << "keyed statements need a logical file of type I\n"
                                                          << out;
}

TEST(LogicalFiles, Errors) {
    const std::string dim = "10 DIM LFTABL$(260),N$(10),R$(100)";
    const std::vector<e2e::Case> cases = {
        {{dim, "20 LOPEN FILE(1,N$)\"NOVL\"", "RUN"}, "ERROR -10 - ", "a volume file that is missing"},
        {{dim, "20 LOPEN FILE(1,N$)\"PLAIN\"", "RUN"}, "ERROR 84 - ", "a file whose name does not end in VL"},
        {{dim, "20 N$=\"NONE\"", "30 LOPEN FILE(1,N$)\"CUSTVL\"", "RUN"}, "ERROR 9081 - ",
         "a name the volume file does not hold"},
        {{dim, "20 N$=\"CUST\"", "30 LOPEN FILE(1,N$)\"SHORTVL\"", "RUN"}, "ERROR 9081 - ",
         "a damaged volume file shorter than one record"},
        {{dim, "20 N$=\"CUST\"", "30 LOPEN FILE(1,N$)\"CUSTVL\"", "40 LOPEN FILE(1,N$)\"CUSTVL\"", "RUN"},
         "ERROR 42 - ", "a table entry in use"},
        {{dim, "20 N$=\"CUST\"", "30 LOPEN S,FILE(1,N$)\"NOVL\"", "40 PRINT \"S\";S", "RUN"}, "S-10 \n",
         "LOPE returns the error number"},
        {{"10 DIM LFTABL$(52),N$(10)", "20 N$=\"CUST\"", "30 LOPEN FILE(3,N$)\"CUSTVL\"", "RUN"}, "ERROR 86 - ",
         "LFTABL$ too short for record 3"},
        {{"10 GETREC 1,A", "RUN"}, "ERROR 86 - ", "no LFTABL$"},
        {{dim, "20 GETREC 0,A", "RUN"}, "ERROR 9068 - ", "logical file 0"},
        {{dim, "20 N$=\"CUST\"", "30 LOPEN FILE(1,N$)\"CUSTVL\"", "40 GETREC 1,A", "RUN"}, "ERROR 89 - ",
         "GETREC needs type L"},
        {{dim, "20 N$=\"ORDERS\"", "30 LOPEN FILE(1,N$)\"CUSTVL\"", "40 LREAD FILE(1,6)R$", "RUN"}, "ERROR 77 - ",
         "a record beyond the count"},
        {{dim, "20 N$=\"ORDERS\"", "30 LOPEN FILE(1,N$)\"CUSTVL\"", "40 DELREC 1,0", "RUN"}, "ERROR 9064 - ",
         "DELREC of record 0"},
        {{dim, "20 N$=\"ORDERS\"", "30 LOPEN FILE(1,N$)\"CUSTVL\"", "40 R$=\"123456789012345678901\"",
          "50 LWRITE FILE(1,1)R$", "RUN"},
         "ERROR 36 - ", "a string longer than the record"},
        {{"10 DIM LFTABL$(260),R$(10)", "20 OPEN FILE(1,0)\"DATA\"", "30 LOPEN FILE(2,1,0)\":X:Y:LOGICAL12\",\"d\",0,0,20",
          "40 PRINT ASC(LFTABL$(27,28));ASC(LFTABL$(29,32));LFTABL$(35,44);ASC(LFTABL$(45,46));ASC(LFTABL$(47,50));"
          "LFTABL$(51,51)",
          "RUN"},
         " 1  0 LOGICAL12  20  16777215 D\n", "LOPEN1: the last name component, count 0 read as no limit"},
        {{"10 DIM LFTABL$(260)", "20 OPEN FILE(1,0)\"DATA\"", "30 LOPEN FILE(2,1,0)\"L\",\"D\",-1,0,20", "RUN"},
         "ERROR 31 - ", "a negative area position"},
        {{"10 DIM LFTABL$(260)", "20 OPEN FILE(1,0)\"DATA\"", "30 LOPEN FILE(2,1,0)\"L\",\"D\",0,0,65536", "RUN"},
         "ERROR 31 - ", "a record length beyond the record's 16 bits"},
    };
    for (const e2e::Case& c : cases) {
        Kelm k({}, {}, {}, "* ", volume_files());
        ASSERT_TRUE(k.ready()) << k.s().screen_text();
        e2e::run_cases(k, {c});
    }
}

// A volume file named relative to the current directory: after DIR (or STMC 9)
// LOPEN reads the new directory's one, never the one kept open from before; a
// directory outside the root is refused and the old one kept.
TEST(LogicalFiles, ADirectoryChangeForgetsTheVolumeFile) {
    Kelm k({}, {}, {}, "* ", volume_files());
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    std::filesystem::create_directory(k.dir() + "/SUB");
    k.file("SUB/CUSTVL", short_record("CUST", 2, 50, 'D', 7));
    k.file("SUB/CUSTDB", data_file());
    e2e::run_cases(k, {
        {{"DIM LFTABL$(260),N$(10)", "N$=\"CUST\"", "LOPEN FILE(1,N$)\"CUSTVL\"", "PRINT ASC(LFTABL$(21,24))"},
         " 1000 ", "the volume file of the start directory"},
        {{"DIR \"SUB\"", "LOPEN FILE(2,N$)\"CUSTVL\"", "PRINT ASC(LFTABL$(47,50))"}, " 7 ",
         "after DIR, the one of SUB"},
        {{"STMC 9,R,\"^\"", "LOPEN FILE(3,N$)\"CUSTVL\"", "PRINT R;ASC(LFTABL$(73,76))"}, "-1  1000 ",
         "after STMC 9 back, the first one again"},
        {{"DIR \"SUB\"", "STMC 9,R,\"/\"", "PRINT R"}, " 0 ", "a directory outside the root is refused"},
        {{"DIR"}, ":SUB\n", "and the directory kept"},
    });
}
