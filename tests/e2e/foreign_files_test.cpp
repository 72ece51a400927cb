// The "ICOBOL" CALL package on a pseudo-terminal: BASIC programs read the
// foreign fixtures (ACUCOBOL, BBx, Thoroughbred, C-ISAM, ICOBOL) through the
// package's functions; the length checks, the optional status arguments, the
// BBSEARCH look-up and the function number above 30; damaged files answer a
// negative status and kelm goes on, the files unchanged.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "case_table.h"
#include "foreign_fixtures.h"
#include "kelm_session.h"
#include "test_files.h"

using namespace foreign_fixtures;

namespace {

struct Dir {
    std::string path = e2e::make_temp_dir("kelm-foreign");
    ~Dir() { std::filesystem::remove_all(path); }
    void write(const std::string& name, const std::string& bytes) const { e2e::write_file(path + "/" + name, bytes); }
};

// Lines of a program, NEW first and RUN last.
std::vector<std::string> program(std::vector<std::string> lines) {
    lines.insert(lines.begin(), "NEW");
    lines.push_back("RUN");
    return lines;
}

}  // namespace

TEST(ForeignFiles, ReadersThroughThePackage) {
    Dir dir;
    dir.write("acu1", acu1().b);
    dir.write("acu1k", acu1(2).b);
    dir.write("acu2", acu1(1, 2).b);
    dir.write("bbx1", bbx1().b);
    dir.write("tb1", tb1().b);
    dir.write("cust.dat", cisam_data().b);
    dir.write("cust.IDX", cisam_index().b);
    std::filesystem::create_directory(dir.path + "/data");
    dir.write("data/Cust.XD", ic6().data.b);
    dir.write("data/Cust.NX", ic6().index.b);
    IcobolFiles mixed = ic6();
    dir.write("mix.xd", mixed.data.b);
    dir.write("mix.nx", ic5().index.b);
    std::filesystem::create_directory(dir.path + "/d1");
    std::filesystem::create_directory(dir.path + "/d2");
    dir.write("d2/far.dat", cisam_data().b);
    dir.write("d2/far.idx", cisam_index().b);

    e2e::Kelm k({{"BBSEARCH", dir.path + "/d1;" + dir.path + "/d2"}}, {}, dir.path);
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    const std::string show = "PRINT S;\"[\";R$;\"]\"";
    e2e::run_cases(k, {
        {program({"10 DIM R$(20)", "20 ACUINIT", "30 ACUOPEN \"acu1\",0,\"\",H", "40 PRINT \"H\";H",
                  "50 FOR I=1 TO 4", "60 ACUNEXT H,0,R$,S", "70 " + show, "80 NEXT I"}),
         "H 0 \n 0 [0001SMITH           ]\n 0 [0003JONES           ]\n 0 [0005BROWN           ]\n"
         " 1 [0005BROWN           ]\n",
         "ACU-1: handle 0, NEXT after the open in key order, then end of file"},
        {program({"10 DIM R$(20)", "20 ACUINIT", "30 ACUOPEN \"acu1k\",0,\"\",H", "40 ACUGET H,0,\"0002\",R$,S",
                  "50 PRINT \"GET\";S", "60 ACUNEXT H,0,R$,S", "70 " + show}),
         "GET 2 \n 0 [0003JONES           ]\n", "1024-byte blocks; a missing key leaves the next greater"},
        {program({"10 DIM R$(20)", "20 ACUINIT", "30 ACUOPEN \"acu2\",0,\"\",H", "40 ACUSTART H,0,\"0001\",S",
                  "50 ACUNEXT H,1,R$,S", "60 PRINT S"}),
         "-6 \n", "NEXT on key 1 after a START on key 0"},
        {program({"10 ACUINIT", "20 FOR I=1 TO 21", "30 ACUOPEN \"acu1\",0,\"\",H", "40 NEXT I", "50 PRINT H"}),
         "-2 \n", "the 21st open"},
        {program({"10 DIM R$(15)", "20 BBXINIT", "30 BBXOPEN \"bbx1\",0,\"A10N5.1\",H", "40 BBXGET H,0,\"00001\",R$,S",
                  "50 PRINT S;\"[\";R$(1,10);\"]\";ASC(R$(11,11));ASC(R$(15,15))", "60 BBXOPEN \"bbx1\",0,\"X5\",G",
                  "70 PRINT G"}),
         " 0 [SMITH     ] 0  125 \n-5 \n", "BBx: the template A10N5.1; X5 is refused"},
        {program({"10 DIM R$(15)", "20 TBINIT", "30 TBOPEN \"tb1\",0,\"A10N5.1\",H", "40 TBGET H,0,\"CUST00000001\",R$,S",
                  "50 PRINT S;ASC(R$(6,6));ASC(R$(15,15))", "60 TBOPEN \"tb1\",0,\"A3N5.1\",G",
                  "70 DIM Q$(8)", "80 TBGET G,0,\"CUST00000001\",Q$,T", "90 PRINT T"}),
         " 0  0  125 \n-3 \n", "Thoroughbred: NUL padding; a name too long for its field"},
        {program({"10 DIM R$(20)", "20 CIINIT", "30 CIOPEN \"cust\",0,H", "40 CISTART H,0,\"000015\",S",
                  "50 CINEXT H,0,R$,S", "60 " + show, "70 CIGET H,0,\"000015\",R$,S", "80 PRINT S", "85 CIGET H,0,\"000020\",R$",
                  "90 CINEXT H,0,R$,S", "100 " + show, "110 CICLOSE H", "120 PRINT \"closed\""}),
         " 0 [000020JONES         ]\n 2 \n 3 [000030BROWN         ]\nclosed\n",
         "C-ISAM: START between keys; GET not found; GET without status, then the deleted record after it; CLOSE without status is quiet"},
        {program({"10 CIINIT", "20 CIOPEN \"far\",0,H", "30 PRINT H"}), " 0 \n",
         "a C-ISAM file only in the second BBSEARCH directory"},
        {program({"10 DIM R$(19),Z$(20)", "20 ICINIT", "30 ICOPEN \"data/Cust\",0,H", "40 R$=\"untouched\"",
                  "50 ICGET H,0,\"000010\",R$,S", "60 PRINT S;R$", "70 ICOPEN \"data/cust\",0,L", "80 PRINT L",
                  "90 ICNEXT H,0,Z$,S", "100 ICNEXT H,0,Z$,S", "110 PRINT S;\"[\";Z$;\"]\"",
                  "120 ICSTART H,0,\"00003\",S", "130 PRINT S", "140 ICOPEN \"mix\",0,M", "150 PRINT M"}),
         "-10 untouched\n-1 \n 0 [000020JONES         ]\n 0 \n-8 \n",
         "ICOBOL: a record one byte short; .xd for a lower-case name; the chain; an odd key one short; -8"},
        {program({"10 $CALL S,\"ICOBOL\",31", "20 PRINT S"}), " 37 \n", "function 31"},
    });
}

TEST(ForeignFiles, DamagedFilesAnswerAndKelmGoesOn) {
    Dir dir;
    dir.write("acu", acu1().be16(0x201, 0x300).b);
    dir.write("bbx", bbx1().be32(0x101, 0x100).b);
    dir.write("tb", tb1().be16(0x403, 1).b);
    dir.write("ci.dat", cisam_data().b);
    dir.write("ci.idx", cisam_index().u8(0xBFE, 1).b);
    IcobolFiles loop = ic6();
    loop.data.be32(0x21A, 0x200);
    dir.write("loop.xd", loop.data.b);
    dir.write("loop.nx", loop.index.b);
    std::vector<std::string> names = {"acu", "bbx", "tb", "ci.dat", "ci.idx", "loop.xd", "loop.nx"};
    std::vector<std::string> before;
    for (const std::string& n : names) before.push_back(e2e::read_file(dir.path + "/" + n));

    e2e::Kelm k({}, {}, dir.path);
    ASSERT_TRUE(k.ready());
    // Each walk stops at the first status other than 0 and prints it.
    auto walk = [](const std::string& next) {
        return std::vector<std::string>{"50 FOR I=1 TO 50", "60 " + next, "70 IF S<>0 THEN GOTO 90", "80 NEXT I",
                                        "90 PRINT \"S\";S"};
    };
    auto with = [&](std::vector<std::string> head, const std::string& next) {
        for (const std::string& l : walk(next)) head.push_back(l);
        return program(head);
    };
    e2e::run_cases(k, {
        {with({"10 DIM R$(20)", "20 ACUOPEN \"acu\",0,\"\",H"}, "ACUNEXT H,0,R$,S"), "S-10 \n", "ACUCOBOL used bytes"},
        {with({"10 DIM R$(15)", "20 BBXOPEN \"bbx\",0,\"A10N5.1\",H"}, "BBXNEXT H,0,R$,S"), "S-1 \n", "BBx child cycle"},
        {with({"10 DIM R$(15)", "20 TBOPEN \"tb\",0,\"A10N5.1\",H", "30 TBSTART H,0,\"CUST00000000\",S",
               "40 IF S<>0 THEN GOTO 90"}, "TBNEXT H,0,R$,S"), "S-1 \n", "Thoroughbred child cycle"},
        {with({"10 DIM R$(20)", "20 CIOPEN \"ci\",0,H"}, "CINEXT H,0,R$,S"), "S-7 \n", "C-ISAM node loop"},
        {with({"10 DIM R$(20)", "20 ICOPEN \"loop\",0,H"}, "ICNEXT H,0,R$,S"), "S-7 \n", "ICOBOL chain in a circle"},
        {{"PRINT \"still here\""}, "still here\n", "kelm goes on"},
    });
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(e2e::read_file(dir.path + "/" + names[i]), before[i]) << names[i] << " unchanged";
}
