// The data bridges from BASIC with the stand-in libraries of tests/peers/bridges:
// with BBRDX=Y channels and logical files on files of the ISAM library (its
// call log shows what reached it), the native files beside them and without
// the layer; with BBMLD=Y the messages of record changes and channel writes
// (the stand-in's log); the loading checks of both libraries.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "case_table.h"
#include "kelm_session.h"
#include "tables_fixture.h"

namespace {

using e2e::Env;
using e2e::Kelm;

std::string build_dir() {
    const char* d = std::getenv("KELM_BUILD_DIR");
    return d ? d : KELM_BUILD_DIR_DEFAULT;
}

struct Dir {
    std::string path = e2e::make_temp_dir("kelm-bridges");
    ~Dir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string log(const std::string& name) const {
        std::ifstream in(path + "/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// A directory of the test's own (mode 0700) with the stand-in copied in as `as`.
void install(const Dir& d, const std::string& peer, const std::string& as) {
    const std::string to = d.path + "/" + as;
    std::filesystem::copy_file(build_dir() + "/tests/peers/bridges/" + peer + ".so", to,
                               std::filesystem::copy_options::overwrite_existing);
    ::chmod(to.c_str(), 0755);
}

std::string be16(int v) { return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)}; }

// A file of the stand-in ISAM library: records of 24 data bytes and the 4
// filler bytes, key 1 the first 4 bytes; a record is its text padded with zeros.
std::string isam_file(const std::vector<std::string>& records, int flags = 0, int marker = 0, int size = 28) {
    std::string f = "KRDX" + be16(size) + be16(0) + be16(4) + be16(flags) + be16(marker) + be16(0);
    for (const std::string& r : records) {
        std::string rec = r;
        rec.resize(static_cast<size_t>(std::max(size, 0)), '\0');
        f += '\1' + rec;
    }
    return f;
}

std::string be32(uint32_t v) { return be16(static_cast<int>(v >> 16)) + be16(static_cast<int>(v & 0xFFFF)); }

e2e::Files isam_files() {
    return {{"ISAM1", isam_file({"K001ALPHA", "K002BRAVO", "K003CHARLIE"})}, {"PLAIN", "plain text file\n"}};
}

Env rdx_env(const Dir& d, const Env& more = {}) {
    Env e{{"BBRDX", "Y"}, {"KELMNTRDXISAM", d.path + "/libRDXisam.so"}, {"RDXSTUB_LOG", d.path + "/rdx.log"}};
    for (const auto& [k, v] : more) e[k] = v;
    return e;
}

std::string run(Kelm& k, const std::vector<std::string>& program) {
    k.lines(program);
    return k.line("RUN");
}

std::string hex(const std::string& s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : s) h += std::string{digits[c >> 4], digits[c & 15]};
    return h;
}

}  // namespace

TEST(IsamBridge, OffEverythingIsNative) {
    Dir d;
    install(d, "rdxisam", "libRDXisam.so");
    Kelm k(rdx_env(d, {{"BBRDX", std::nullopt}}), {}, {}, "* ", isam_files());
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    const std::string out = run(k, {
        "10 DIM A$(4)",
        "20 OPEN FILE(1,0)\"ISAM1\"",
        "30 READ FILE(1) A$",
        "40 N=5",
        "50 RDXGETREC 1,N",
        "60 RDXSETFLOPT 1,\"AB\"",
        "70 PRINT \"OFF \";A$;N",
    });
    EXPECT_NE(out.find("OFF KRDX-1 \n"), std::string::npos) << "the file's own bytes, and no record number\n" << out;
    EXPECT_EQ(d.log("rdx.log"), "") << "the library is not loaded";
}

TEST(IsamBridge, ChannelsStreamsAndLogicalFiles) {
    Dir d;
    install(d, "rdxisam", "libRDXisam.so");
    Kelm k(rdx_env(d, {{"BBROOT", std::nullopt}}), {}, {}, "* ", isam_files());
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    const std::string out = run(k, {
        "10 DIM A$(24),B$(24),R$(24),K$(24),C$(544),LFTABL$(260)",
        "20 OPEN FILE(1,0)\"ISAM1\"",
        "30 READ FILE(1) A$",
        "40 PRINT \"HDR\";ASC(A$(1,2));ASC(A$(7,10));ASC(A$(19,20))",
        "50 POSITION FILE(1,24)",
        "60 READ FILE(1) A$",
        "70 PRINT \"REC1 \";A$(1,9)",
        "80 B$=\"K002BETA\"",
        "90 POSITION FILE(1,48)",
        "100 WRITE FILE(1) B$",
        // A logical file on the ISAM channel.
        "110 LOPEN FILE(2,1,0)\"L\",\"L\",0,0,24",
        "120 LREAD FILE(2,2)R$",
        "130 PRINT \"LREAD \";R$(1,8);LEN(R$)",
        "140 GETREC 2,G",
        "150 R$=\"K004DELTA\"",
        "160 LWRITE FILE(2,G)R$",
        "170 LREAD FILE(2,G)R$",
        "180 PRINT \"NEW\";G;R$(1,9)",
        "190 DELREC 2,G",
        "200 K$=\"K003\"",
        "210 KFIND 2,K$,C$,V",
        "220 PRINT \"FIND\";V;K$(1,11)",
        "230 KNEXT 2,K$,C$,V",
        "240 PRINT \"END\";V;ASC(K$(1,1))",
        "250 RDXGETREC 1,N",
        "260 RDXSETFLOPT 1,\"XY\"",
        "270 RDXUSEAQ 1,\"Q1\"",
        "280 PRINT \"RDX\";N",
        "290 LREAD FILE(2,0)R$",
    });
    EXPECT_NE(out.find("HDR 65534  3  24 \n"), std::string::npos) << "record 0 is the stream header\n" << out;
    EXPECT_NE(out.find("REC1 K001ALPHA\n"), std::string::npos) << out;
    EXPECT_NE(out.find("LREAD K002BETA 24 \n"), std::string::npos) << "the stream write reached record 2\n" << out;
    EXPECT_NE(out.find("NEW 4 K004DELTA\n"), std::string::npos) << "GETREC hands out the record after the last\n"
                                                               << out;
    EXPECT_NE(out.find("FIND-3 K003CHARLIE\n"), std::string::npos)
        << "a find that does not match the whole record gives it back with minus its number\n" << out;
    EXPECT_NE(out.find("END 0  255 \n"), std::string::npos) << "past the end: 0, a buffer of 0xFF, no error\n"
                                                          << out;
    EXPECT_NE(out.find("RDX 3 \n"), std::string::npos) << "the library's current record\n" << out;
    EXPECT_NE(out.find("ERROR 77 - "), std::string::npos) << "LREAD of record 0\n" << out;
    const std::string log = d.log("rdx.log");
    EXPECT_NE(log.find("isopen " + k.dir() + "/ISAM1 2\n"), std::string::npos) << "the resolved path\n" << log;
    EXPECT_NE(log.find("isindexinfo 0\nisindexinfo 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("isrewrec 2 " + hex(std::string("K002BETA") + std::string(16, '\0')) + "202C2D2E\n"),
              std::string::npos)
        << "the stream write: the whole record with the four filler bytes\n" << log;
    EXPECT_NE(log.find("isrewrec 4 " + hex(std::string("K004DELTA") + std::string(15, '\0')) + "202C2D2E\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("isdelrec 4\n"), std::string::npos) << log;
    EXPECT_NE(log.find("is_rdx_set_file_opt2 XY\nis_rdx_use_altquery Q1\n"), std::string::npos) << log;
}

TEST(IsamBridge, FailuresAndNativeNeighbours) {
    Dir d;
    install(d, "rdxisam", "libRDXisam.so");
    const std::string open = "10 DIM R$(30),LFTABL$(260)";
    const std::string lopen = "20 OPEN FILE(1,0)\"ISAM1\"";
    const std::string lopen1 = "30 LOPEN FILE(2,1,0)\"L\",\"L\",0,0,24";
    const std::string write30 = "40 R$=\"123456789012345678901234567890\"";
    const std::vector<std::pair<Env, e2e::Case>> cases = {
        {{}, {{open, lopen, lopen1, write30, "50 LWRITE FILE(2,1)R$", "RUN"}, "ERROR 13001 - ",
              "a record longer than the file's"}},
        {{{"BWRITERUN", "y"}},
         {{open, lopen, lopen1, write30, "50 LWRITE FILE(2,1)R$", "60 LREAD FILE(2,1)R$", "70 PRINT LEN(R$);R$",
           "RUN"},
          " 24 123456789012345678901234\n", "cut with BWRITERUN"}},
        {{{"RDXSTUB_FAIL", "isrewrec:107"}},
         {{open, lopen, lopen1, "40 LWRITE FILE(2,1)R$", "RUN"}, "ERROR 13002 - ", "a locked record"}},
        {{{"RDXSTUB_FAIL", "isrewrec:2"}},
         {{open, lopen, lopen1, "40 LWRITE FILE(2,1)R$", "RUN"}, "ERROR 13000 - ", "a code of no meaning here"}},
        {{{"RDXSTUB_FAIL", "isrewrec:111"}},
         {{open, lopen, lopen1, "40 LWRITE FILE(2,1)R$", "RUN"}, "ERROR 13001 - ",
          "a rewrite that found no record is no success"}},
        {{}, {{open, lopen, lopen1, "40 DELREC 2,9", "RUN"}, "ERROR 13001 - ",
              "a delete of a missing record is no success"}},
        {{{"RDXSTUB_FAIL", "isindexinfo:105"}}, {{open, lopen, "RUN"}, "ERROR 67 - ", "no index information"}},
        {{}, {{"10 DIM A$(5)", "20 OPEN FILE(1,0)\"PLAIN\"", "30 READ FILE(1) A$", "40 PRINT \"[\";A$;\"]\"", "RUN"},
              "[plain]\n", "a file the library refuses opens natively"}},
        {{}, {{open, lopen, "30 INPUT FILE(1),R$", "RUN"}, "ERROR 47 - ", "text input from a channel of the library"}},
        {{}, {{open, lopen, "30 PRINT FILE(1) \"X\"", "RUN"}, "ERROR 47 - ", "PRINT to it"}},
        {{}, {{"10 DIM A$(5)", "20 OPEN FILE(3,0)\"PLAIN\"", lopen, "40 CLOSE FILE(1)", "50 OPEN FILE(1,0)\"ISAM1\"",
               "RUN"},
              "* ", "nothing stays behind a closed ISAM channel"}},
    };
    for (const auto& [env, c] : cases) {
        Kelm k(rdx_env(d, env), {}, {}, "* ", isam_files());
        ASSERT_TRUE(k.ready()) << k.s().screen_text();
        e2e::run_cases(k, {c});
    }
    // A native channel beside an ISAM channel survives its CLOSE and an OS command.
    Kelm k(rdx_env(d), {}, {}, "* ", isam_files());
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    e2e::run_cases(k, {
        {{"DIM A$(5),B$(5)", "OPEN FILE(1,0)\"ISAM1\"", "OPEN FILE(2,0)\"PLAIN\"", "CLOSE FILE(1)", "^true",
          "READ FILE(2) A$", "READ FILE(2) B$", "PRINT A$;\"/\";B$"},
         "plain/ text\n", "the native file read on from where it was"},
        {{"OPEN FILE(1,0)\"ISAM1\"", "^true", "POSITION FILE(1,24)", "READ FILE(1) A$", "PRINT A$"}, "K001A\n",
         "the ISAM channel after an OS command"},
        {{"DIM F$(200)", "CHFREEZE F$,S", "POSITION FILE(1,24)", "READ FILE(1) A$", "PRINT S;ASC(F$(1,1));A$"},
         " 0  1 K001A\n", "CHFREEZE hands over the native channel; the ISAM channel stays with the layer"},
        {{"OPEN FILE(5,0)\"!/dev/null\"", "PRINT FILE(5) \"X\"", "PRINT \"NULL\""}, "NULL\n",
         "a device opens natively"},
    });
    EXPECT_EQ(d.log("rdx.log").find("/dev/null"), std::string::npos) << "devices never reach the library\n"
                                                                      << d.log("rdx.log");
}

// Files whose layout the layer must not trust: a record size that leaves no
// data, large values whose lengths run past the buffer.
TEST(IsamBridge, LargeValuesAndDamagedFiles) {
    Dir d;
    install(d, "rdxisam", "libRDXisam.so");
    const std::string value = "K001" + std::string("%01%") + be32(2) + "NM" + be32(5) + "HELLO";
    const std::string wild_name = "K002" + std::string("%01%") + be32(0x7FFFFFF0u) + "NM";
    const std::string wild_size = "K003" + std::string("%01%") + be32(2) + "NM" + be32(0xFFFFFF00u) + "XY";
    e2e::Files files = {{"LARGE", isam_file({value, wild_name, wild_size}, 0x40, 4)},
                        {"TINY", isam_file({"AB"}, 0, 0, 4)},
                        {"HUGE", isam_file({}, 0x40, 8190)}};
    Kelm k(rdx_env(d), {}, {}, "* ", files);
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    e2e::run_cases(k, {
        {{"DIM R$(24),K$(24),C$(544),LFTABL$(260)", "OPEN FILE(1,0)\"LARGE\"", "LOPEN FILE(2,1,0)\"L\",\"L\",0,0,24",
          "K$=\"K001\"", "KFIND 2,K$,C$,V", "LREAD FILE(2,1)R$", "PRINT V;R$;LEN(R$)"},
         "-1 HELLO 5 \n", "the large value of a record found is what a read of its number gives"},
        {{"K$=\"K002\"", "KFIND 2,K$,C$,V", "LREAD FILE(2,2)R$", "PRINT V;R$(1,8);LEN(R$)"}, "-2 K002%01% 24 \n",
         "a name length beyond the buffer: no value, the record as it is"},
        {{"K$=\"K003\"", "KFIND 2,K$,C$,V", "LREAD FILE(2,3)R$", "PRINT V;R$(1,4);LEN(R$)"}, "-3 K003 24 \n",
         "a value size beyond the buffer"},
        // Error 67, whose text a typed line shows.
        {{"OPEN FILE(3,0)\"TINY\""}, "The keyed file is damaged", "a record of no more than the 4 filler bytes"},
        {{"OPEN FILE(4,0)\"HUGE\""}, "The keyed file is damaged", "a large-value marker at the buffer's end"},
    });
}

TEST(IsamBridge, KeyedAccessAndLogicalFilesByName) {
    Dir d;
    install(d, "rdxisam", "libRDXisam.so");
    e2e::Files files = isam_files();
    files["EMPTY"] = isam_file({});
    Kelm k(rdx_env(d), {}, {}, "* ", files);
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    e2e::run_cases(k, {
        {{"DIM R$(24),K$(24),C$(544),N$(10),LFTABL$(520)", "OPEN FILE(1,0)\"ISAM1\"",
          "LOPEN FILE(2,1,0)\"L\",\"L\",0,0,24", "K$=\"K009NEW\"", "V=7", "KADD 2,K$,C$,V", "LREAD FILE(2,7)R$",
          "PRINT \"ADD\";V;R$(1,7)"},
         "ADD 7 K009NEW\n", "an add writes the record number given"},
        {{"K$=\"K003CHARLIE\"", "KFIND 2,K$,C$,V", "PRINT \"EXACT\";V"}, "EXACT 3 \n",
         "a find whose buffer is the whole record: its number"},
        {{"K$=\"K001\"", "KFIND 2,K$,C$,V", "KPREV 2,K$,C$,V", "PRINT \"FIRST\";V;ASC(K$(1,1));LEN(K$)"},
         "FIRST 0  0  24 \n", "before the first: 0 and a buffer of zero bytes"},
        {{"K$=\"K003\"", "KFIND 2,K$,C$,V", "LREAD FILE(2,1)R$", "PRINT \"AFTER \";R$(1,9)"}, "AFTER K001ALPHA\n",
         "a read by number after a keyed one is in record-number order again"},
        {{"V=2", "KDEL 2,K$,C$,V", "LREAD FILE(2,2)R$", "PRINT \"DEL\";V;ASC(R$(1,1));LEN(R$)"}, "DEL 2  0  24 \n",
         "a delete by record number; the record then reads empty"},
        {{"N$=\"ANY\"", "LOPEN FILE(3,N$)\"ISAM1\"", "LREAD FILE(3,1)R$", "PRINT \"BYNAME \";R$(1,9)"},
         "BYNAME K001ALPHA\n", "LOPEN of a file of the library by its name"},
        {{"LOPEN FILE(4,N$)\"EMPTY\"", "GETREC 4,G", "PRINT \"EMPTY\";G"}, "EMPTY 1 \n",
         "an empty file hands out record 1"},
        {{"10 DIM N$(10)", "20 FOR I=5 TO 21", "30 LOPEN FILE(I,N$)\"ISAM1\"", "40 NEXT I", "RUN"}, "ERROR -10 - ",
         "the pool of 16 files is full"},
    });
}

TEST(IsamBridge, ALibraryWithoutAnEntryPoint) {
    Dir d;
    install(d, "rdxisam_noopt", "libRDXisam.so");
    Kelm k(rdx_env(d), {}, {}, "* ", isam_files());
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    EXPECT_NE(k.s().screen_text().find("Failed get function: is_rdx_set_file_opt2"), std::string::npos)
        << k.s().screen_text();
    e2e::run_cases(k, {
        {{"DIM A$(9)", "OPEN FILE(1,0)\"ISAM1\"", "POSITION FILE(1,24)", "READ FILE(1) A$", "PRINT A$"},
         "K001ALPHA\n", "the layer stays on"},
        // Error 13000, whose text a typed line shows.
        {{"RDXSETFLOPT 1,\"AB\""}, "The ISAM library failed in a way", "the missing entry point is never called"},
    });
}

namespace {

using e2e_tables::said;
using IsamTables = e2e_tables::Tables;

}  // namespace

// The file control table knows a file the library holds as it knows a native open.
TEST_F(IsamTables, OpensAreRegisteredInTheFileControlTable) {
    Dir d;
    install(d, "rdxisam", "libRDXisam.so");
    std::ofstream(dir_ + "/ISAM1", std::ios::binary) << isam_file({"K001ALPHA"});
    start();
    const e2e::Env env = rdx_env(d);
    e2e::Kelm& a = kelm(env);
    e2e::Kelm& b = kelm(env);
    EXPECT_EQ(said(a, "OPEN FILE(1,0)\"ISAM1\""), "") << "mode 0 asks for the file alone";
    EXPECT_NE(said(b, "OPEN FILE(1,3)\"ISAM1\"").find("The file is in use"), std::string::npos)
        << "another runtime is refused";
    EXPECT_EQ(said(a, "CLOSE FILE(1)"), "") << "closing lets the file go";
    EXPECT_EQ(said(b, "OPEN FILE(1,3)\"ISAM1\""), "") << "now B has it";
    EXPECT_NE(d.log("rdx.log").find("isopen " + dir_ + "/ISAM1 2"), std::string::npos) << d.log("rdx.log");
}

TEST(IsamBridge, LibraryRefused) {
    Dir world;   // a directory anyone may write into
    install(world, "rdxisam", "libRDXisam.so");
    ::chmod(world.path.c_str(), 0777);
    Dir none;
    for (const std::string& path : {none.path + "/libRDXisam.so", world.path + "/libRDXisam.so"}) {
        Kelm k({{"BBRDX", "Y"}, {"KELMNTRDXISAM", path}}, {}, {}, "* ", isam_files());
        ASSERT_TRUE(k.ready()) << k.s().screen_text();
        const std::string start = k.s().screen_text();
        EXPECT_NE(start.find("Failed to load dynamic library: " + path), std::string::npos) << start;
        EXPECT_NE(start.find("Failed to initialize the Rapidex functionality!!!!"), std::string::npos) << start;
        e2e::run_cases(k, {{{"DIM A$(4)", "OPEN FILE(1,0)\"ISAM1\"", "READ FILE(1) A$", "PRINT A$"}, "KRDX\n",
                            "native files"}});
    }
}

namespace {

// A direct area of 100 records of 20 bytes at the start of DATA, its header record first.
e2e::Files direct_files() {
    std::string header = std::string("\xFF\xFE", 2) + std::string(4, '\xFF') + std::string(8, '\0');
    header.resize(20, '\0');
    return {{"DATA", header}};
}

Env mld_env(const Dir& d, const Env& more = {}) {
    Env e{{"BBMLD", "Y"}, {"KELMNTMLDBB", d.path + "/libMLDBB.so"}, {"MLDSTUB_LOG", d.path + "/mld.log"}};
    for (const auto& [k, v] : more) e[k] = v;
    return e;
}

const std::vector<std::string> kDirect = {"10 DIM R$(20),S$(10),LFTABL$(260)", "20 OPEN FILE(1,0)\"DATA\"",
                                          "30 LOPEN FILE(2,1,0)\"ORDERS\",\"L\",0,100,20"};

std::vector<std::string> with(std::vector<std::string> lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

std::string record_hex(const std::string& text) {
    std::string r = text;
    r.resize(20, '\0');
    return hex(r);
}

}  // namespace

TEST(DataSync, RecordChangesAndChannelWrites) {
    Dir d;
    install(d, "mldbb", "libMLDBB.so");
    Kelm k(mld_env(d, {{"BBMLDIDSTRING", "SITE1"}, {"BBLARGEFILES", "Y"}}), {}, {}, "* ", direct_files());
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    const std::string out = run(k, with(kDirect, {
        "40 GETREC 2,A",
        "50 R$=\"FIRST\"",
        "60 LWRITE FILE(2,A)R$",
        "70 R$=\"AGAIN\"",
        "80 LWRITE FILE(2,A)R$",
        "90 GETREC 2,B",
        "100 FOR I=1 TO 50 \\ GETREC 2,X \\ NEXT I",
        "110 LWRITE FILE(2,B)R$",
        "120 GETREC 2,C",
        "130 OPEN FILE(3,0)\"OUT\"",
        "140 CLOSE FILE(3)",
        "150 LWRITE FILE(2,C)R$",
        "160 DELREC 2,A",
        "170 OPEN FILE(3,0)\"OUT\"",
        "180 POSITION FILE(3,100)",
        "190 S$=\"ABCDEFGHIJ\"",
        "200 WRITE FILE(3) S$",
        "210 OPEN FILE(4,0)\"BIG\"",
        "220 POSITION FILE(4,3000000000)",
        "230 WRITE FILE(4) S$",
        "240 WRITE FILE(4) S$",
        "250 PRINT \"DONE\";A;B;C",
    }));
    ASSERT_NE(out.find("DONE 1  2  53 \n"), std::string::npos) << out;
    const std::string log = d.log("mld.log");
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"SETID 5 SITE1\n", "the identification, once"},
        {"SEND 2 ORDERS 1 20 0 " + record_hex("FIRST") + "\n", "a write of a fetched record"},
        {"SEND 8 ORDERS 1 20 0 " + record_hex("AGAIN") + "\n", "the fetch is forgotten once written"},
        {"SEND 8 ORDERS 2 20 0 " + record_hex("AGAIN") + "\n", "50 fetches later"},
        {"SEND 8 ORDERS 53 20 0 " + record_hex("AGAIN") + "\n", "a CLOSE between"},
        {"SEND 4 ORDERS 1 20 0 " + record_hex("AGAIN") + "\n", "a delete with the old contents"},
        {"SEND 4096 :OUT 0 10 100 " + hex("ABCDEFGHIJ") + "\n", "a string write at 100"},
        {"SEND 4096 :BIG 0 10 -1 " + hex("ABCDEFGHIJ") + "\n", "beyond 2^31-1: -1"},
    };
    size_t at = 0;
    for (const auto& [line, why] : lines) {
        const size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << why << "\n" << line << log;
        if (found != std::string::npos) at = found + line.size();
    }
    EXPECT_EQ(log.find("SETID", log.find("SETID") + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("SEND 2 ORDERS 2 "), std::string::npos) << log;
    const std::string screen = k.s().screen_text();
    const std::string said_once = "reported at position -1";
    EXPECT_NE(screen.find(said_once), std::string::npos) << screen;
    EXPECT_EQ(screen.find(said_once, screen.find(said_once) + 1), std::string::npos) << "said once\n" << screen;
}

TEST(DataSync, OffAndPartialLibraries) {
    Dir d;
    install(d, "mldbb", "libMLDBB.so");
    {
        Kelm k(mld_env(d, {{"BBMLD", "y"}}), {}, {}, "* ", direct_files());
        ASSERT_TRUE(k.ready()) << k.s().screen_text();
        run(k, with(kDirect, {"40 GETREC 2,A", "50 LWRITE FILE(2,A)R$"}));
        EXPECT_EQ(d.log("mld.log"), "") << "BBMLD=y leaves the layer off";
    }
    Dir noid;
    install(noid, "mldbb_noid", "libMLDBB.so");
    Kelm k(mld_env(noid, {{"BBMLDIDSTRING", "SITE1"}}), {}, {}, "* ", direct_files());
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    EXPECT_NE(k.s().screen_text().find("Failed get function: MLD_BB_SETIDSTRING"), std::string::npos)
        << k.s().screen_text();
    run(k, with(kDirect, {"40 GETREC 2,A", "50 LWRITE FILE(2,A)R$"}));
    EXPECT_NE(noid.log("mld.log").find("SEND 2 ORDERS 1 20 0 "), std::string::npos) << noid.log("mld.log");
    Dir missing;
    Kelm m(mld_env(missing), {}, {}, "* ", direct_files());
    ASSERT_TRUE(m.ready()) << m.s().screen_text();
    EXPECT_NE(m.s().screen_text().find("Failed to load dynamic library: " + missing.path + "/libMLDBB.so"),
              std::string::npos)
        << m.s().screen_text();
    EXPECT_NE(m.s().screen_text().find("Failed to initialize the Meldbase functionality!"), std::string::npos)
        << m.s().screen_text();
}
