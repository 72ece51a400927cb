// The file statements by name from BASIC: DELETE and RENAME with their error
// numbers (RENAME never over an existing file), their forms with a status
// variable returning the number, DIR printing and changing the current
// directory, a link of the link table renamed as a link, the file-information
// record of a file of known size and change time; $SORT of a file by one and by
// two keys checked against sort(1) on the same records, leaving no work file,
// also when a file-size limit stops it half-way; programs run, chained and
// swapped from a library file and a library directory, BBLIB set again.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "case_table.h"
#include "kelm_session.h"
#include "test_files.h"

namespace {

using e2e::Kelm;
using e2e::read_file;
using e2e::write_file;

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The message texts of -9, -10, -1 and -46.
const char* const kExists = "The file already exists or access is refused";
const char* const kMissing = "The file cannot be opened or does not exist";
const char* const kBadName = "The file name is not valid, or the file cannot be created";
const char* const kDirectory = "The name is a directory";

// What RUN of the program printed.
std::string run(Kelm& k, const std::vector<std::string>& program) {
    k.line("NEW");
    k.lines(program);
    return k.line("RUN");
}

}  // namespace

TEST(FileStatements, DeleteAndRenameByNameWithTheirErrors) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    const std::string d = k.dir();
    write_file(d + "/OLD", "old");
    write_file(d + "/NEW", "new");
    write_file(d + "/GONE", "x");
    std::filesystem::create_directory(d + "/SUB");
    e2e::run_cases(k, {
        {{"RENAME \"OLD\",\"NEW\""}, kExists, "the new name exists: nothing is replaced"},
        {{"RENAME \"MISSING\",\"OTHER\""}, kMissing, "no such file"},
        {{"RENAME \"\",\"X\""}, kBadName, "an empty name"},
        {{"DELETE \"MISSING\""}, kMissing, "no such file"},
        {{"DELETE \"\""}, kBadName, "an empty name"},
        {{"DELETE \"SUB\""}, kDirectory, "a directory is not removed"},
        {{"OPEN FILE(1,0),\"SUB\""}, kDirectory, "a directory does not open for writing"},
        {{"OPEN E,FILE(1,5),\"SUB\"", "PRINT E"}, "-46", "in any mode that writes"},
        {{"OPEN E,FILE(1,3),\"SUB\"", "PRINT E"}, " 0", "read-only it opens, for a directory listing"},
        {{"CLOSE FILE(1)", "PRINT 2"}, "2", "and closes"},
        {{"DELETE \"GONE\"", "PRINT 1"}, "1", "removed without an error"},
        {{"DELETE E,\"GONE\"", "PRINT E"}, "-10", "the form with a variable returns the number"},
        {{"RENAME E,\"OLD\",\"NEW\"", "PRINT E"}, "-9", "the form with a variable returns the number"},
    });
    EXPECT_EQ(read_file(d + "/OLD"), "old");
    EXPECT_EQ(read_file(d + "/NEW"), "new") << "both files keep their contents";
    EXPECT_FALSE(exists(d + "/GONE"));
    EXPECT_TRUE(exists(d + "/SUB"));

    // A new name without a directory stays in the old name's directory.
    write_file(d + "/SUB/INNER", "inner");
    k.line("RENAME \"SUB:INNER\",\"OTHER\"");
    EXPECT_EQ(read_file(d + "/SUB/OTHER"), "inner");
    EXPECT_FALSE(exists(d + "/OTHER"));

    // A file open on a channel is removed; the channel goes on with it.
    const std::string out = run(k, {
        "10 DIM R$(4)",
        "20 OPEN FILE(1,3)\"NEW\"",
        "30 DELETE \"NEW\"",
        "40 READ FILE(1) R$",
        "50 PRINT R$;\"|\"",
    });
    EXPECT_NE(out.find("new|"), std::string::npos) << out;
    EXPECT_FALSE(exists(d + "/NEW"));
}

// With BBDELFILE set, CLOSE of a channel whose file was deleted while open
// removes the side file ".<BBDELFILE>.<job slot>.<channel>" beside it; a channel
// whose file is still there keeps its side file.
TEST(FileStatements, CloseOfADeletedChannelRemovesItsSideFile) {
    Kelm k(e2e::Env{{"BBDELFILE", "DEL"}});
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    const std::string d = k.dir();
    std::filesystem::create_directory(d + "/SUB");
    write_file(d + "/SUB/GONE", "gone");
    write_file(d + "/SUB/KEPT", "kept");
    auto side = [&](int slot, int channel) {
        return d + "/SUB/.DEL." + std::to_string(slot) + "." + std::to_string(channel);
    };
    for (int slot = 0; slot < 64; ++slot)
        for (int channel : {1, 2, 3}) write_file(side(slot, channel), "");
    run(k, {
        "10 OPEN FILE(1,3)\"SUB:GONE\"",
        "20 OPEN FILE(2,3)\"SUB:KEPT\"",
        "25 OPEN FILE(3,3)\"SUB:KEPT\"",
        "30 DELETE \"SUB:GONE\"",
        "40 CLOSE FILE(1)",
        "50 CLOSE FILE(2)",
    });
    int gone1 = 0;
    int gone2 = 0;
    for (int slot = 0; slot < 64; ++slot) {
        gone1 += !exists(side(slot, 1));
        gone2 += !exists(side(slot, 2)) + !exists(side(slot, 3));
    }
    EXPECT_EQ(gone1, 1) << "the deleted channel's side file, for this job's slot only";
    EXPECT_EQ(gone2, 0) << "channels whose file is still there";
    k.line("CLOSE");
    EXPECT_EQ(read_file(d + "/SUB/KEPT"), "kept");
}

TEST(FileStatements, DirPrintsAndChangesTheCurrentDirectory) {
    char tmpl[] = "/tmp/kelm-dir-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    std::filesystem::create_directories(root + "/DATA/DEEP");
    {
        Kelm k({{"BBROOT", root}}, {}, root);
        ASSERT_TRUE(k.ready()) << k.s().screen_text();
        e2e::run_cases(k, {
            {{"DIR"}, ":", "the root"},
            {{"DIR \"DATA\"", "DIR"}, ":DATA", "the current directory in BASIC form"},
            {{"DIM D$(40)", "DIR D$", "PRINT D$;\"|\""}, ":DATA|", "an empty variable receives it"},
            {{"DIR \"DEEP\"", "DIR"}, ":DATA:DEEP", "a name changes to it"},
            {{"DIR \":DATA\"", "DIR"}, ":DATA", "a name from the root"},
            {{"DIR \"NOWHERE\""}, kMissing, "no such directory"},
            {{"DIM E$(3)", "DIR E$", "PRINT E$;\"|\""}, ":DA|", "cut to the variable's room"},
        });
    }
    std::filesystem::remove_all(root);
}

TEST(FileStatements, ALinkOfTheTableIsRenamedAsALink) {
    char tmpl[] = "/tmp/kelm-link-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string d = tmpl;
    // One record: in use, "CUST" -> "REAL".
    std::string record(160, '\0');
    record[0] = 1;
    record.replace(1, 4, "CUST");
    record.replace(81, 4, "REAL");
    write_file(d + "/LINKS", record);
    write_file(d + "/REAL", "real");
    {
        Kelm k({{"BBLINK", d + "/LINKS"}}, {}, d);
        ASSERT_TRUE(k.ready()) << k.s().screen_text();
        k.line("RENAME \"CUST\",\"CLIENT\"");
    }
    const std::string table = read_file(d + "/LINKS");
    ASSERT_EQ(table.size(), 320u) << "a second record for the new name";
    EXPECT_EQ(table[0], 0) << "the old link is no longer in use";
    EXPECT_EQ(table[160], 1);
    EXPECT_EQ(table.substr(161, 6), std::string("CLIENT"));
    EXPECT_EQ(table.substr(241, 4), std::string("REAL"));
    EXPECT_EQ(read_file(d + "/REAL"), "real") << "the target is not touched";
    std::filesystem::remove_all(d);
}

namespace {

// The save file that SAVE wrote for a program of one line.
std::string saved_program(Kelm& k, const std::string& line, const std::string& name) {
    k.line("NEW");
    k.line(line);
    k.line("SAVE \"" + name + "\"");
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& e : std::filesystem::directory_iterator(k.dir()))
        if (e.path().filename().string().rfind(name, 0) == 0 || e.path().filename().string().rfind(lower, 0) == 0) {
            const std::string bytes = read_file(e.path());
            std::filesystem::remove(e.path());
            return bytes;
        }
    return {};
}

std::string be(uint32_t v, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
}

// A library file: magic 1234, the directory of 24-byte entries, the programs.
std::string library(const std::vector<std::pair<std::string, std::string>>& programs) {
    const uint32_t dir_size = static_cast<uint32_t>(24 * programs.size());
    std::string head = be(1234, 2) + be(dir_size, 2);
    std::string body;
    uint32_t at = 4 + dir_size;
    for (const auto& [name, save] : programs) {
        std::string entry = name;
        entry.resize(20, '\0');
        head += entry + be(at, 4);
        body += save;
        at += static_cast<uint32_t>(save.size());
    }
    return head + body;
}

}  // namespace

TEST(ProgramLibraries, RunChainAndSwapFromALibraryFile) {
    char tmpl[] = "/tmp/kelm-lib-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string d = tmpl;
    std::filesystem::create_directory(d + "/progs");
    {
        Kelm k({}, {}, d);
        ASSERT_TRUE(k.ready()) << k.s().screen_text();
        const std::string lib = saved_program(k, "10 PRINT \"FROM-LIB\"", "P1");
        const std::string chained = saved_program(k, "10 PRINT \"CHAINED\"", "P2");
        const std::string swapped = saved_program(k, "10 PRINT \"SWAPPED\"", "P3");
        const std::string dir = saved_program(k, "10 PRINT \"FROM-DIR\"", "P4");
        ASSERT_FALSE(lib.empty() || chained.empty() || swapped.empty() || dir.empty());
        // "prog1" twice: the first in directory order is the one.
        write_file(d + "/A.LIB",
                   library({{"prog1", lib}, {"prog2", chained}, {"prog1", dir}, {"prog3", swapped}}));
        write_file(d + "/progs/prog1", dir);
        write_file(d + "/progs/only", dir);
        write_file(d + "/B.LIB", library({{"prog9", saved_program(k, "10 PRINT \"FROM-CHANNEL\"", "P9")}}));
        write_file(d + "/PLAIN", "no library");
    }
    // BBLIB from the variable file, so that $PUTENV may change it.
    write_file(d + "/bbenv", "BBSHARE=.\nBBDEBUG=Y\nBBWINDOWS=N\nBBLIB=" + d + "/A.LIB;" + d + "/progs/.\n");
    Kelm k({{"BBENV", d + "/bbenv"}}, {}, d);
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    e2e::run_cases(k, {
        {{"RUN \"PROG1\""}, "FROM-LIB", "the library file comes before the directory"},
        {{"RUN \"%PROG1\""}, "FROM-LIB", "a leading % is dropped"},
        {{"RUN \"ONLY\""}, "FROM-DIR", "a program of the directory element"},
        {{"NEW", "10 CHAIN \"PROG2\"", "RUN"}, "CHAINED", "CHAIN from the library"},
        {{"NEW", "10 SWAP \"PROG3\"", "20 PRINT \"BACK\"", "RUN"}, "SWAPPED", "SWAP from the library"},
        {{"RUN \"NOWHERE\""}, kMissing, "in no library and not on the path"},
        {{"$PUTENV \"BBLIB\",\"" + d + "/progs/.\"", "RUN \"PROG1\""}, "FROM-DIR",
         "a new BBLIB is taken at once"},
        // STMA 20 makes the file open on a channel a library, after the others.
        {{"RUN \"PROG9\""}, kMissing, "not yet in a library"},
        {{"OPEN FILE(1,0)\"B.LIB\"", "STMA 20,1", "RUN \"PROG9\""}, "FROM-CHANNEL", "the channel's library"},
        {{"OPEN FILE(1,0)\"PLAIN\"", "PRINT \"FREE\""}, "FREE", "the channel was closed"},
        {{"STMA 20,1"}, "Bad program library file", "a file that is no library"},
        {{"STMA 20,1"}, "The channel is not open", "and the channel is closed all the same"},
        {{"RUN \"PROG9\""}, "FROM-CHANNEL", "the library stays"},
    });
    std::filesystem::remove_all(d);
}

namespace {

// Records of 20 bytes as text lines, "KKK BBBB NNNNNNNNNN\n": three key letters
// (few values, so keys repeat), four more, a serial number.
std::string sort_records(int count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s;
    char line[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "%c%c%c %c%c%c%c %010d\n", 'A' + static_cast<int>(rng() % 6),
                      'A' + static_cast<int>(rng() % 6), 'A' + static_cast<int>(rng() % 6),
                      'a' + static_cast<int>(rng() % 26), 'a' + static_cast<int>(rng() % 26),
                      'a' + static_cast<int>(rng() % 26), 'a' + static_cast<int>(rng() % 26), i);
        s += line;
    }
    return s;
}

// The BASIC text of the bytes as a list of CHR$ calls.
std::string chr_text(const std::string& bytes) {
    std::string t;
    for (unsigned char c : bytes) t += (t.empty() ? "" : ",") + std::string("CHR$(") + std::to_string(c) + ")";
    return t;
}

// A control string: channel 1, the records of 20 bytes at offset 0, the keys
// (first, last, flags).
std::string sort_control(int records, const std::vector<std::array<int, 3>>& keys) {
    std::string c;
    c += '\1';
    c += be(static_cast<uint32_t>(records), 4) + be(20, 2) + be(0, 4) + '\0';
    c += static_cast<char>(keys.size());
    for (const auto& k : keys) c += be(static_cast<uint32_t>(k[0]), 2) + be(static_cast<uint32_t>(k[1]), 2) + static_cast<char>(k[2]);
    return c;
}

// The lines of a file, each cut to the columns that hold its keys.
std::vector<std::string> key_columns(const std::string& text, size_t from, size_t count) {
    std::vector<std::string> v;
    for (size_t at = 0; at + 20 <= text.size(); at += 20) v.push_back(text.substr(at + from, count));
    return v;
}

std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> v;
    for (size_t at = 0; at + 20 <= text.size(); at += 20) v.push_back(text.substr(at, 20));
    std::sort(v.begin(), v.end());
    return v;
}

// sort(1) of the file in the C locale with the options.
std::string sort_tool(const std::string& path, const std::string& options) {
    const std::string out = path + ".tool";
    const std::string cmd = "LC_ALL=C sort " + options + " '" + path + "' > '" + out + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    const std::string text = read_file(out);
    std::filesystem::remove(out);
    return text;
}

// The work files of $SORT left in the directory.
std::vector<std::string> work_files(const std::string& dir) {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind("SORT", 0) == 0) v.push_back(e.path().filename());
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

TEST(Sort, OneAndTwoKeysAgreeWithSortTool) {
    constexpr int kRecords = 100000;
    const std::string data = sort_records(kRecords, 42);
    struct Case {
        std::vector<std::array<int, 3>> keys;
        std::string tool_options;
        size_t key_from, key_count;   // the columns both orders must agree on
        const char* why;
    };
    const Case cases[] = {
        {{{1, 3, 0}}, "-k1,1", 0, 3, "one key, ascending"},
        {{{1, 3, 0}, {5, 8, 1}}, "-k1,1 -k2,2r", 0, 8, "two keys, the second descending"},
    };
    for (const Case& c : cases) {
        Kelm k({}, {}, "");
        ASSERT_TRUE(k.ready()) << k.s().screen_text();
        const std::string path = k.dir() + "/DATA";
        write_file(path, data);
        const std::string tool = sort_tool(path, c.tool_options);
        ASSERT_EQ(tool.size(), data.size()) << "sort(1) ran";
        const std::string out = run(k, {
            "10 DIM C$(40)",
            "20 C$=" + chr_text(sort_control(kRecords, c.keys)),
            "30 OPEN FILE(1,5)\"DATA\"",
            "40 $SORT C$",
            "50 IF C$(1,2)=CHR$(0,2) THEN PRINT \"STATUS ZERO\"",
        });
        EXPECT_NE(out.find("STATUS ZERO"), std::string::npos) << c.why << "\n" << out;
        const std::string sorted = read_file(path);
        EXPECT_EQ(key_columns(sorted, c.key_from, c.key_count), key_columns(tool, c.key_from, c.key_count)) << c.why;
        EXPECT_EQ(sorted_lines(sorted), sorted_lines(data)) << c.why << ": the same records";
        EXPECT_EQ(work_files(k.dir()), std::vector<std::string>{}) << c.why << ": no work file left";
    }
}

TEST(Sort, AChannelOpenedForAppendingIsRefused) {
    constexpr int kRecords = 1000;
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    const std::string data = sort_records(kRecords, 3);
    write_file(k.dir() + "/DATA", data);
    const std::string out = run(k, {
        "10 DIM C$(40)",
        "20 C$=" + chr_text(sort_control(kRecords, {{1, 3, 0}})),
        "30 OPEN FILE(1,2)\"DATA\"",
        "40 $SORT C$",
    });
    EXPECT_NE(out.find("ERROR 8 - "), std::string::npos) << "its writes would all go to the end\n" << out;
    EXPECT_EQ(read_file(k.dir() + "/DATA"), data) << "the file is as it was";
}

TEST(Sort, AFileSizeLimitStopsItWithAnErrorAndNoWorkFile) {
    constexpr int kRecords = 100000;
    std::unique_ptr<Kelm> k;
    {
        // Half the data file: the sort's writes past it fail (SIGXFSZ is ignored).
        struct rlimit old {};
        ::getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit lowered = old;
        lowered.rlim_cur = kRecords * 20 / 2;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
        k = std::make_unique<Kelm>();
        ::setrlimit(RLIMIT_FSIZE, &old);
    }
    ASSERT_TRUE(k->ready()) << k->s().screen_text();
    const std::string data = sort_records(kRecords, 7);
    write_file(k->dir() + "/DATA", data);
    const std::string out = run(*k, {
        "10 DIM C$(40)",
        "20 C$=" + chr_text(sort_control(kRecords, {{1, 3, 0}})),
        "30 OPEN FILE(1,5)\"DATA\"",
        "40 $SORT C$",
    });
    EXPECT_NE(out.find("ERROR 9146"), std::string::npos) << out;
    EXPECT_EQ(work_files(k->dir()), std::vector<std::string>{}) << "no work file left";
    const std::string after = read_file(k->dir() + "/DATA");
    EXPECT_EQ(after.size(), data.size()) << "the file keeps its size";
    EXPECT_NE(k->line("PRINT \"ALIVE\"").find("ALIVE"), std::string::npos);
}

TEST(FileStatements, TheFileInformationOfAFileOfKnownSizeAndTime) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    const std::string path = k.dir() + "/SIZED.DAT";
    write_file(path, std::string(1300, 'z'));
    // Changed at 03:04 local time.
    struct tm when {};
    when.tm_year = 2020 - 1900;
    when.tm_mon = 0;
    when.tm_mday = 2;
    when.tm_hour = 3;
    when.tm_min = 4;
    when.tm_isdst = -1;
    const struct timespec times[2] = {{std::mktime(&when), 0}, {std::mktime(&when), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    e2e::run_cases(k, {
        {{"DIM I$(36)", "STMC 33,R,\"SIZED.DAT\",I$", "PRINT R;LEN(I$);I$(1,5);\"|\";I$(11,12)"}, "-1  36 SIZED|DA",
         "the name without its extension, the extension's first two characters"},
        {{"DIM W$(4)", "W$=CHR$(0),CHR$(2),CHR$(1),CHR$(20)", "IF I$(17,20)=W$ THEN PRINT \"SIZE OK\""}, "SIZE OK",
         "1300 bytes: 2 blocks of 512 and 276"},
        {{"W$=CHR$(3),CHR$(4)", "IF I$(27,28)=W$ THEN PRINT \"TIME OK\""}, "TIME OK", "hour x 256 + minute of the change"},
        {{"IF I$(23,24)=I$(25,26) THEN PRINT \"SAME DAY\""}, "SAME DAY", "accessed and changed the same day"},
    });
}
