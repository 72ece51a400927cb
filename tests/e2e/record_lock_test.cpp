// Eight kelm processes on shared runtime tables change one data file at once:
// each hands out 1000 records of one direct area (every GETREC rewrites the
// area's header record under the record lock), writes its mark into them and
// adds a key for each into one index (every KADD under the index's lock). In
// the end the header record counts exactly 8000, no record was handed out
// twice, and the index holds the 8000 keys, each naming its record.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tables_fixture.h"
#include "test_files.h"

namespace {

using e2e::be_at;
using e2e::be_bytes;

constexpr int kJobs = 8;
constexpr int kEach = 1000;
constexpr int kRecord = 16;
constexpr int64_t kIndexAt = 1048576;

// A direct area at byte 0 (its header record: no free record, none handed
// out), an empty index at 1 MiB for keys of 10 bytes with 2000 blocks.
std::string shared_file() {
    std::string f(static_cast<size_t>(kIndexAt), '\0');
    f.replace(0, 14, std::string("\xFF\xFE", 2) + be_bytes(0xFFFFFFFF, 4) + be_bytes(0, 4) + be_bytes(0, 4));
    std::string header(512, '\0');
    header.replace(
        0, 12,
        be_bytes(14, 2) + be_bytes(36, 2) + be_bytes(2000, 2) + be_bytes(2, 2) + be_bytes(1, 2) + be_bytes(18, 2));
    header.replace(20, 4, "\xAB\xCD\xEF\x01");
    std::string root(512, '\xFF');
    root.replace(0, 2, be_bytes(1, 2));
    return f + header + root;
}

// The lines every job runs: its job slot number J marks what it did.
const std::vector<std::string> kWorker = {
    "10 DIM LFTABL$(52),R$(16),K$(10),C$(544),S$(18)",
    "20 OPEN FILE(1,5)\"SHARED\"",
    "30 LOPEN FILE(1,1,0)\"CNT\",\"L\",0,8000,16",
    "40 S$=CHR$(0),CHR$(1),CHR$(0),CHR$(16),CHR$(0),CHR$(0),CHR$(0),CHR$(0),\"IDX       \"",
    "50 J=SYS(4)",
    "60 FOR I=1 TO 1000",
    "70 GETREC 1,N",
    "80 R$=\"R\",CHR$(J),CHR$(I/256),CHR$(MOD(I,256))",
    "90 LWRITE FILE(1,N)R$",
    "100 K$=\"K\",CHR$(48+J),CHR$(48+I/1000),CHR$(48+MOD(I/100,10)),CHR$(48+MOD(I/10,10)),CHR$(48+MOD(I,10))",
    "110 V=N",
    "120 KADD K$,C$,S$,V",
    "130 NEXT I",
    "140 PRINT \"DONE\";J",
};

}  // namespace

using e2e_tables::Tables;

TEST_F(Tables, EightJobsChangeOneFileUnderTheRecordLock) {
    start({{"BBNJOBS", "10"}});
    std::ofstream(dir_ + "/SHARED", std::ios::binary) << shared_file();
    std::vector<e2e::Kelm*> jobs;
    for (int j = 0; j < kJobs; ++j) {
        e2e::Kelm& k = kelm();
        k.lines(kWorker);
        jobs.push_back(&k);
    }
    for (e2e::Kelm* k : jobs) k->s().type_line("RUN");
    for (int j = 0; j < kJobs; ++j)
        ASSERT_TRUE(jobs[static_cast<size_t>(j)]->s().wait_for("DONE", 240000))
            << jobs[static_cast<size_t>(j)]->s().screen_text();
    for (e2e::Kelm* k : jobs) ASSERT_TRUE(k->s().wait_for("* ", 10000));

    const std::string file = e2e_tables::read_file(dir_ + "/SHARED");
    EXPECT_EQ(be_at(file, 6, 4), 8000u) << "the highest record handed out";
    EXPECT_EQ(be_at(file, 10, 4), 8000u) << "records in use: every change of the header record counted";
    std::set<std::pair<int, int>> marks;
    for (int r = 1; r <= kJobs * kEach; ++r) {
        const size_t at = static_cast<size_t>(r) * kRecord;
        ASSERT_EQ(file[at], 'R') << "record " << r << " was written";
        marks.insert({static_cast<uint8_t>(file[at + 1]), static_cast<int>(be_at(file, at + 2, 2))});
    }
    EXPECT_EQ(marks.size(), static_cast<size_t>(kJobs * kEach)) << "no record was handed out twice";

    // One job walks the index: every key, in order, naming the record it marks.
    e2e::Kelm& check = *jobs[0];
    check.lines({
        "NEW",
        "10 DIM LFTABL$(52),R$(16),K$(10),C$(544),S$(18)",
        "20 OPEN FILE(1,5)\"SHARED\"",
        "30 LOPEN FILE(1,1,0)\"CNT\",\"L\",0,8000,16",
        "40 S$=CHR$(0),CHR$(1),CHR$(0),CHR$(16),CHR$(0),CHR$(0),CHR$(0),CHR$(0),\"IDX       \"",
        "50 K$=\"\"",
        "60 KFIND K$,C$,S$,V",
        "70 V=ABS(V)",
        "80 IF V=0 THEN GOTO 200",
        "90 N=N+1",
        "100 T=T+V",
        "110 LREAD FILE(1,V)R$",
        "120 I=(ASC(K$(3,3))-48)*1000+(ASC(K$(4,4))-48)*100+(ASC(K$(5,5))-48)*10+ASC(K$(6,6))-48",
        "130 IF ASC(R$(2,2))<>ASC(K$(2,2))-48 OR ASC(R$(3,4))<>I THEN B=B+1",
        "140 KNEXT K$,C$,S$,V",
        "150 GOTO 80",
        "200 PRINT \"WALK\";N;T;B",
    });
    EXPECT_NE(check.line("RUN").find("WALK 8000  32004000  0 \n"), std::string::npos)
        << "8000 keys, the record numbers 1..8000 once each, every key naming its own record\n"
        << check.s().screen_text();
}
