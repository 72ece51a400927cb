// A generated query against a hand-written BASIC program: a report over a
// keyed file of customers (WHERE on the amount, a grand total of it) written by
// RPQ, and the same lines written by a program with KFIND/KNEXT, READ FILE,
// UNPACK and PRINT USING; and the generation of that query against ENTER of a
// text file holding the lines it generates. Medians of 5 runs each, kelm's
// start-up taken off.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "kelm_run.h"
#include "rpqfixture.h"

namespace {

std::string padded(const std::string& s, size_t n) {
    std::string r = s.substr(0, n);
    r.resize(n, ' ');
    return r;
}

// n customers of 60 bytes (CUSTNO 6, NAME 20, CITY 15, AMOUNT 4), keyed by number.
bool make_files(const std::string& dir, int64_t n) {
    rpqfix::Dictionary d = rpqfix::standard_dictionary();
    d.files[0].path = "CUSTF";
    d.records[0].fields[3].storage = 4;
    for (rpqfix::Index& x : d.indexes)
        if (x.file == "CUSTF") x.path = x.number == 1 ? "CUSTX" : "CUSTY";
    if (!rpqfix::write_dictionary(dir, d)) return false;
    std::vector<std::string> records;
    records.reserve(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%06lld", static_cast<long long>(i + 1));
        std::string r = std::string(number) + padded("NAME" + std::to_string(i * 7919 % 100003), 20) +
                        padded(i % 3 ? "YORK" : "HULL", 15);
        uint8_t b[4];
        store_be32(b, static_cast<uint32_t>(i * 37 % 50000));
        r.append(reinterpret_cast<char*>(b), 4);
        r.resize(60, '\0');
        records.push_back(r);
    }
    return rpqfix::write_keyed_file(dir + "/CUSTF", dir + "/CUSTX", records, {{0, 6}}) &&
           rpqfix::write_keyed_file(dir + "/CUSTF2", dir + "/CUSTY", {}, {{6, 20}});
}

const char* const kQuery = "LIST CUSTNO NAME SUM AMOUNT FROM CUSTOMER WHERE AMOUNT > 100";

std::string query_program(const std::string& out) {
    return "10 DIM B$(256)\n"
           "20 B$=\"" + out + "\",FILL$(32," + std::to_string(20 - out.size()) +
           "),FILL$(0,40),CHR$(60,2),CHR$(80,2),FILL$(0,4),CHR$(1,1),FILL$(0)\n"
           "30 RPQ (\"" + kQuery + "\",B$,S)\n"
           "40 PRINT \"DONE\";S\n";
}

// The same detail lines and the grand total, by hand.
const char* const kHand =
    "10 DIM K$(6),C$(544),S$(18),R$(60),N$(6),M$(20),Y$(15),L$(250),O$(2200)\n"
    "20 OPEN FILE(1,4)\"CUSTF\"\n"
    "30 OPEN FILE(2,4)\"CUSTX\"\n"
    "40 OPEN FILE(3,1)\"HAND.TXT\"\n"
    "50 S$=CHR$(2,2),CHR$(0,4),CHR$(0,2),\"CUSTX\",FILL$(0)\n"
    "60 K$=FILL$(32,6) \\ T=0 \\ N=0 \\ L$=FILL$(32,250)\n"
    "70 KFIND K$,C$,S$,V\n"
    "80 IF V=0 THEN GOTO 200\n"
    "90 READ FILE(1,(ABS(V)-1)*60),R$\n"
    "95 RFORM Z0S6S20S15L\n"
    "100 UNPACK 95,R$(1),N$,M$,Y$,A\n"
    "110 IF NOT(A>100) THEN GOTO 150\n"
    "120 PRINT USING \"T3A15T19A20T40 F12.2L10T1Z\",N$,M$,A,L$\n"
    "130 IF LEN(O$)>2000 THEN WRITE FILE(3),O$[1,LEN(O$)] \\ O$=\"\"\n"
    "135 O$(0)=TRUN$(L$,1),\"<13><10>\"\n"
    "140 T=T+A \\ N=N+1\n"
    "150 KNEXT K$,C$,S$,V\n"
    "160 GOTO 80\n"
    "200 PRINT USING \"T40 F12.2L10T1Z\",T,L$\n"
    "210 O$(0)=TRUN$(L$,1),\"<13><10>\"\n"
    "220 PRINT USING \"T2'Records listed:'OF6.0L10T1Z\",N,L$\n"
    "230 O$(0)=TRUN$(L$,1),\"<13><10>\"\n"
    "240 WRITE FILE(3),O$[1,LEN(O$)]\n"
    "250 CLOSE FILE(3)\n"
    "260 PRINT \"DONE 0\"\n";

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int64_t n = 100000;
    if (argc > 1) n = std::strtoll(argv[1], nullptr, 10);
    const std::string kelm = bench::kelm_path();
    const std::string dir = bench::work_dir("query");
    if (dir.empty()) return 1;
    const std::string source = std::getenv("KELM_SOURCE_DIR") ? std::getenv("KELM_SOURCE_DIR") : ".";
    const std::vector<std::string> env = {"BBSQLERM=" + source + "/share/rpqerm", "RPQQA=Y", "BBUSER=TEST", "RPQMSG=N"};
    // The generated lines, for ENTER, from a run of their own (writing them costs time).
    std::vector<std::string> recording = env;
    recording.push_back("KELMRPQLINES=" + dir + "/lines.txt");
    if (!make_files(dir, n)) return 1;
    bool failed = false;
    std::vector<double> query, hand, generation, enter;
    for (int round = 0; round < 5; ++round) {
        const double start = bench::run_kelm(kelm, dir, "", env).seconds;
        ::unlink((dir + "/Q.TXT").c_str());
        ::unlink((dir + "/HAND.TXT").c_str());
        const bench::KelmRun q = bench::run_kelm(kelm, dir, query_program("Q.TXT"), env);
        const bench::KelmRun h = bench::run_kelm(kelm, dir, kHand, env);
        if (q.output.find("DONE 0") == std::string::npos || h.output.find("DONE 0") == std::string::npos) {
            std::fprintf(stderr, "query:\n%s\nhand:\n%s\n", q.output.c_str(), h.output.c_str());
            failed = true;
        }
        query.push_back(q.seconds - start);
        hand.push_back(h.seconds - start);
        // The generation alone: the same query over a file of no records.
        ::rename((dir + "/CUSTF").c_str(), (dir + "/CUSTF.full").c_str());
        ::rename((dir + "/CUSTX").c_str(), (dir + "/CUSTX.full").c_str());
        rpqfix::write_keyed_file(dir + "/CUSTF", dir + "/CUSTX", {}, {{0, 6}});
        ::unlink((dir + "/E.TXT").c_str());
        ::unlink((dir + "/lines.txt").c_str());
        bench::run_kelm(kelm, dir, query_program("E.TXT"), recording);
        ::unlink((dir + "/E.TXT").c_str());
        const bench::KelmRun gq = bench::run_kelm(kelm, dir, query_program("E.TXT"), env);
        ::rename((dir + "/CUSTF.full").c_str(), (dir + "/CUSTF").c_str());
        ::rename((dir + "/CUSTX.full").c_str(), (dir + "/CUSTX").c_str());
        const bench::KelmRun en = bench::run_kelm(kelm, dir, "ENTER \"lines.txt\"\nPRINT \"DONE 0\"\n", env);
        if (gq.output.find("DONE 0") == std::string::npos || en.output.find("DONE 0") == std::string::npos) failed = true;
        generation.push_back(gq.seconds - start);
        enter.push_back(en.seconds - start);
    }
    std::ifstream a(dir + "/Q.TXT"), b(dir + "/HAND.TXT");
    std::string qa((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
    std::string hb((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
    const double mq = median(query), mh = median(hand), mg = median(generation), me = median(enter);
    std::printf("a generated query against a hand-written program: %lld keyed records, WHERE and a grand total;\n"
                "the generation against ENTER of its lines; medians of 5 runs in seconds (kelm's start-up taken off)\n\n",
                static_cast<long long>(n));
    std::printf("%-34s %10.3f\n%-34s %10.3f\n%-34s %10.2f (target: 2.0 or less)\n\n", "report by RPQ", mq,
                "report by the BASIC program", mh, "ratio", mh > 0 ? mq / mh : 0);
    std::printf("%-34s %10.3f\n%-34s %10.3f\n%-34s %10.2f (target: 1.5 or less)\n", "generation of the query", mg,
                "ENTER of the generated lines", me, "ratio", me > 0 ? mg / me : 0);
    std::printf("report files: %zu bytes by RPQ, %zu by the program%s\n", qa.size(), hb.size(), failed ? "  FAILED" : "");
    std::string cleanup = "rm -rf '" + dir + "'";
    if (std::system(cleanup.c_str()) != 0) failed = true;
    return failed ? 1 : 0;
}
