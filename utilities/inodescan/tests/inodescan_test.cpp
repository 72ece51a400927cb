// inodescan: the pattern match, the walk (links to directories, names without a
// ".") and the survey's counts and listing on real trees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "survey.h"

namespace fs = std::filesystem;

namespace {

TEST(InodeScan, MatchPattern) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
        const char* why;
    } cases[] = {
        {"a.dat", "*.*", true, "a name with a dot"},
        {"README", "*.*", false, "no dot: neither counted nor compared"},
        {".hidden", "*.*", true, "a leading dot"},
        {"x.", "*.*", true, "the star after the dot meets the end"},
        {"DATA.TXT", "data.txt", true, "letters in any case"},
        {"a.b.c", "*.c", false, "the part after * follows the first '.', no backtracking"},
        {"abc", "a?c", true, "? is any one character"},
        {"ac", "a?c", false, "? needs a character"},
        {"Ab", "*b", true, "* stops at the first equal character"},
        {"AB", "*b", false, "the character after * is compared with case"},
        {"abc", "*", true, "a lone star"},
        {"", "*", true, "an empty name and a lone star"},
        {"ab", "a", false, "name and pattern must end together"},
    };
    for (const Case& c : cases) EXPECT_EQ(inodescan::MatchPattern(c.name, c.pattern), c.match) << c.why;
}

class SurveyTree : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelm-inodescan-XXXXXX";
        root_ = ::mkdtemp(tmpl);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void touch(const std::string& rel) {
        fs::create_directories(fs::path(root_ + "/" + rel).parent_path());
        std::ofstream(root_ + "/" + rel) << "";
    }
    std::string root_;
};

TEST_F(SurveyTree, SameNamesCollideOnlyWhereTheHashLooksAtTheNameAlone) {
    touch("one/cust.dat");
    touch("two/cust.dat");
    touch("two/notes");  // no dot: not counted
    inodescan::Survey survey(root_, false, stdout);
    const inodescan::SurveyCounts by_name = survey.Run(4);
    EXPECT_EQ(by_name.files, 2);
    EXPECT_EQ(by_name.collisions, 1) << "algorithm 4 hashes the last name only";
    const inodescan::SurveyCounts whole = survey.Run(0);
    EXPECT_EQ(whole.files, 2) << "the map was emptied between runs";
    EXPECT_EQ(whole.collisions, 0);
}

TEST_F(SurveyTree, ThreeFilesOfOneInodeListTheFirstEachTime) {
    touch("a/x.dat");
    touch("b/x.dat");
    touch("c/x.dat");
    // A link back up to the root is not walked (the walk would never end).
    ASSERT_EQ(::symlink(root_.c_str(), (root_ + "/a/loop").c_str()), 0);
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = ::open_memstream(&text, &size);
    inodescan::Survey survey(root_, true, out);
    const inodescan::SurveyCounts c = survey.Run(4);
    std::fclose(out);
    const std::string listing(text, size);
    std::free(text);
    EXPECT_EQ(c.files, 3);
    EXPECT_EQ(c.collisions, 2);
    // Two lines, each naming the path stored first, then the later file.
    const size_t nl = listing.find('\n');
    ASSERT_NE(nl, std::string::npos) << listing;
    const std::string line1 = listing.substr(0, nl), line2 = listing.substr(nl + 1);
    const std::string head = line1.substr(0, line1.find(" conflicts with ") + 16);
    EXPECT_EQ(line2.rfind(head, 0), 0u) << listing;
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 2) << listing;
}

TEST_F(SurveyTree, ALinkToAFileHasItsTargetsInodeUnderEveryAlgorithm) {
    // The regular file's inode is made from its directory's resolved name, the
    // link's by resolving it whole: both must give posixlayer's value.
    touch("a/x.dat");
    fs::create_directories(root_ + "/b");
    ASSERT_EQ(::symlink("../a/x.dat", (root_ + "/b/y.dat").c_str()), 0);
    inodescan::Survey survey(root_, false, stdout);
    for (int a = 0; a < 6; ++a) {
        const inodescan::SurveyCounts c = survey.Run(a);
        EXPECT_EQ(c.files, 2) << a;
        EXPECT_EQ(c.collisions, 1) << "algorithm " << a;
    }
}

TEST_F(SurveyTree, BestAndExitCode) {
    inodescan::SurveyCounts runs[6] = {{9, 3}, {9, 1}, {9, 2}, {9, 5}, {9, 1}, {9, 4}};
    EXPECT_EQ(inodescan::BestAlgorithm(runs), 1) << "equal counts: the lower number";
    EXPECT_EQ(inodescan::ExitCode(0), 0);
    EXPECT_EQ(inodescan::ExitCode(17), 17);
    EXPECT_EQ(inodescan::ExitCode(256), 255) << "256 would read as none";
}

TEST_F(SurveyTree, ARootThatCannotBeListedGivesNoFiles) {
    inodescan::Survey survey(root_ + "/missing", false, stdout);
    const inodescan::SurveyCounts c = survey.Run(0);
    EXPECT_EQ(c.files, 0);
    EXPECT_EQ(survey.status(), inodescan::TreeWalker::kCannotList);
}

}  // namespace
