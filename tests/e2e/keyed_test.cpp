// Keyed files from BASIC on a pseudo-terminal: a program writes a new index
// into a file of its own, adds records by key, finds, walks forwards and
// backwards, deletes, and reads the keys back; duplicates, missing keys and bad
// operands give their results and errors.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

#include "case_table.h"
#include "kelm_session.h"
#include "plain_index.h"

namespace {

using e2e::Kelm;

// Lines 1-99 of every program: channel 1 holds a new, empty index at byte 0
// for keys of 10 bytes, capacity 1000 blocks; S$ is the key control string for
// it (lock name IDX), C$ a cursor string, K$ a key.
const std::vector<std::string> kNewIndex = e2e::plain_index(10, 1000);

std::string run(Kelm& k, const std::vector<std::string>& program) {
    k.lines(kNewIndex);
    k.lines(program);
    return k.line("RUN");
}

}  // namespace

TEST(Keyed, AddFindWalkDeleteOnAChannel) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    const std::string out = run(k, {
        // 35 keys K000000001 .. K000000035 with values 1 .. 35, added in a
        // scattered order so that leaves split.
        "100 FOR I=0 TO 34",
        "110 J=MOD(I*17,35)+1",
        "120 K$=\"K0000000\",CHR$(48+J/10),CHR$(48+MOD(J,10))",
        "130 V=J",
        "140 KADD K$,C$,S$,V",
        "150 IF V<>J THEN PRINT \"ADD\";J;V",
        "160 NEXT I",
        "200 K$=\"K000000010\"",
        "210 V=99",
        "215 KADD K$,C$,S$,V",
        "220 PRINT \"DUP\";V",
        "230 K$=\"K00000001\"",
        "240 KFIND K$,C$,S$,V",
        "250 PRINT \"FIND\";V;K$",
        "260 KNEXT K$,C$,S$,V",
        "270 PRINT \"NEXT\";V;K$",
        "280 KPREV K$,C$,S$,V",
        "290 KPREV K$,C$,S$,V",
        "300 PRINT \"PREV\";V;K$",
        "310 K$=\"K000000020\"",
        "320 KDEL K$,C$,S$,V",
        "330 PRINT \"DEL\";V",
        "340 KDEL K$,C$,S$,V",
        "350 PRINT \"DEL AGAIN\";V",
        "360 K$=\"K000000019\"",
        "370 KFIND K$,C$,S$,V",
        "380 KNEXT K$,C$,S$,V",
        "390 PRINT \"AFTER DEL\";V;K$",
        "400 K$=\"Z\"",
        "410 KFIND K$,C$,S$,V",
        "420 PRINT \"PAST\";V;LEN(K$);ASC(K$)",
        // A walk from the first key to the end, and back from the last.
        "500 K$=\"\"",
        "505 KFIND K$,C$,S$,V",
        "510 T=0",
        "515 N=0",
        "520 IF V=0 THEN GOTO 560",
        "530 T=T+ABS(V)",
        "535 N=N+1",
        "540 KNEXT K$,C$,S$,V",
        "550 GOTO 520",
        "560 PRINT \"FORWARD\";N;T",
        "600 K$=\"K000000035\"",
        "605 KFIND K$,C$,S$,V",
        "610 N=0",
        "620 IF V=0 THEN GOTO 660",
        "630 N=N+1",
        "640 KPREV K$,C$,S$,V",
        "650 GOTO 620",
        "660 PRINT \"BACKWARD\";N",
    });
    EXPECT_EQ(out.find("ADD"), std::string::npos) << "every add returns its value\n" << out;
    EXPECT_NE(out.find("DUP 0 \n"), std::string::npos) << "a key that exists is not added again\n" << out;
    EXPECT_NE(out.find("FIND-10 K000000010\n"), std::string::npos)
        << "no exact match: the next greater key, its value negated\n" << out;
    EXPECT_NE(out.find("NEXT 11 K000000011\n"), std::string::npos) << out;
    EXPECT_NE(out.find("PREV 9 K000000009\n"), std::string::npos) << out;
    EXPECT_NE(out.find("DEL 20 \n"), std::string::npos) << "delete returns the removed value\n" << out;
    EXPECT_NE(out.find("DEL AGAIN 0 \n"), std::string::npos) << "a missing key deletes nothing\n" << out;
    EXPECT_NE(out.find("AFTER DEL 21 K000000021\n"), std::string::npos) << out;
    EXPECT_NE(out.find("PAST 0  10 -1 \n"), std::string::npos) << "past the last key: 0 and all FF bytes\n" << out;
    EXPECT_NE(out.find("FORWARD 34  610 \n"), std::string::npos) << "1+..+35 less 20, over 34 keys\n" << out;
    EXPECT_NE(out.find("BACKWARD 34 \n"), std::string::npos) << out;
}

namespace {

// A case's lines after the new index, then RUN.
std::vector<std::string> with_index(std::vector<std::string> lines) {
    std::vector<std::string> all = kNewIndex;
    all.insert(all.end(), lines.begin(), lines.end());
    all.push_back("RUN");
    return all;
}

// Lines that add K000000001 .. K000000035 with values 1 .. 35.
std::vector<std::string> with_keys(std::vector<std::string> lines) {
    std::vector<std::string> all = {
        "100 FOR J=1 TO 35",
        "110 K$=\"K0000000\",CHR$(48+J/10),CHR$(48+MOD(J,10))",
        "120 V=J",
        "130 KADD K$,C$,S$,V",
        "140 NEXT J",
    };
    all.insert(all.end(), lines.begin(), lines.end());
    return with_index(all);
}

}  // namespace

TEST(Keyed, AFullDiskIsReportedAsSuchAndTheFileStaysReadable) {
    std::unique_ptr<Kelm> k;
    {
        // The file may not grow past 16 KB: an add that needs a new block meets
        // the limit as it would a full disk (SIGXFSZ is ignored).
        struct rlimit old {};
        ::getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit lowered = old;
        lowered.rlim_cur = 16384;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
        k = std::make_unique<Kelm>();
        ::setrlimit(RLIMIT_FSIZE, &old);
    }
    ASSERT_TRUE(k->ready()) << k->s().screen_text();
    const std::string out = run(*k, {
        "100 ON ERR GOTO 500",
        "110 FOR I=1 TO 5000",
        "120 K$=CHR$(65+MOD(I/676,26)),CHR$(65+MOD(I/26,26)),CHR$(65+MOD(I,26))",
        "130 V=I",
        "140 KADD K$,C$,S$,V",
        "150 NEXT I",
        "160 PRINT \"ALL ADDED\"",
        "170 END",
        "500 PRINT \"STOPPED\";SYS(7);\"AT\";I",
        "510 K$=\"AAB\"",
        "520 KFIND K$,C$,S$,V",
        "530 PRINT \"FIRST\";V",
    });
    EXPECT_NE(out.find("STOPPED-152 AT"), std::string::npos) << "the channel layer's disk-full error, not 67\n" << out;
    EXPECT_NE(out.find("FIRST 1 "), std::string::npos) << "the keys added before are found\n" << out;
}

TEST(Keyed, ErrorsOfTheOperands) {
    e2e::run_cases_fresh({
        {with_index({"100 DIM D$(543)", "110 KFIND K$,D$,S$,V"}), "ERROR 66 - ", "a cursor string of 543 bytes"},
        {with_index({"100 S$(2,2)=CHR$(5)", "110 KFIND K$,C$,S$,V"}), "ERROR 44 - ", "a closed channel"},
        {with_index({"100 S$(1,2)=CHR$(1),CHR$(44)", "110 KFIND K$,C$,S$,V"}), "ERROR 27 - ",
         "a channel beyond the table"},
        {with_index({"100 K$=\"A\"", "110 V=-1", "120 KADD K$,C$,S$,V"}), "ERROR 34 - ", "a negative value to store"},
        {with_index({"100 KNEXT K$,C$,S$,V", "110 PRINT V;K$"}), "0 " "\xff",
         "next from a fresh cursor on an empty index: the sentinel"},
        {with_index({"100 OPEN FILE(2,0)\"BAD\"", "110 S$(2,2)=CHR$(2)", "120 KFIND K$,C$,S$,V"}), "ERROR 67 - ",
         "an index header that cannot be read"},
    });
}

TEST(Keyed, HighKeyAndLockFlag) {
    e2e::run_cases_fresh({
        {with_keys({"200 K$=\"K9\"", "210 KFIND K$,C$,S$,V", "220 PRINT V;K$"}), " 35 K000000035\n",
         "beyond the last key: the last key, positioned on it"},
    }, {{{"BBHIGHKEY", "Y"}}});
    e2e::run_cases_fresh({
        {with_keys({"200 K$=\"K9\"", "210 KFIND K$,C$,S$,V", "220 PRINT V;LEN(K$)"}), " 0  10 \n",
         "without BBHIGHKEY: nothing beyond"},
        {with_keys({"200 S$(7,8)=CHR$(0),CHR$(1)", "210 K$=\"K000000007\"", "220 KFIND K$,C$,S$,V",
                    "230 KNEXT K$,C$,S$,V", "240 PRINT V;K$"}),
         " 8 K000000008\n", "bytes 6-7 not 0: no lock is taken, the operation is the same"},
        {with_keys({"200 DIM T$(4)", "210 K$=\"K000000033\"", "220 T$=\"K0\"", "230 KFIND T$(1,2),C$,S$,V",
                    "240 PRINT V;T$"}),
         "-1 K0\n", "a substring key gets no more than its span back"},
    });
    // An index of 2048-byte blocks: with BB2048=RESIZE the 544-byte cursor
    // string grows to hold the current node, and the walk runs from it.
    std::vector<std::string> big = with_keys({
        "200 K$=\"K000000030\"", "210 KFIND K$,C$,S$,V", "220 N=0",
        "230 KNEXT K$,C$,S$,V", "240 IF V=0 THEN GOTO 260", "245 N=N+1", "250 GOTO 230",
        "260 K$=\"K000000005\"", "270 KFIND K$,C$,S$,V", "275 M=0",
        "280 KPREV K$,C$,S$,V", "290 IF V=0 THEN GOTO 310", "295 M=M+1", "300 GOTO 280",
        "310 PRINT \"WALKED\";N;M"});
    big[2] = "3 H$=CHR$(0),CHR$(14),CHR$(0),CHR$(145),CHR$(3),CHR$(232),CHR$(0),CHR$(2),CHR$(0),CHR$(1),CHR$(0),CHR$(72)";
    big[3] = "4 H$=H$,CHR$(0),CHR$(2),CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(171),CHR$(205),CHR$(239),CHR$(1)";
    big[5] = "6 POSITION FILE(1,2048)";
    big[9] = "10 FOR I=1 TO 1023";
    for (const char* option : {"RESIZE", "NO"})
        e2e::run_cases_fresh({{big, "WALKED 5  4 \n", "five keys after K000000030, four before K000000005"}},
                             {{{"BB2048", option}}});
}
