// Each framework library exports only its own calls: the copies of the
// driver, logger and wire inside them stay hidden from each other.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<std::string> exported(const std::string& library) {
    const char* build = std::getenv("KELM_BUILD_DIR");
    const std::string path = std::string(build && *build ? build : KELM_BUILD_DIR_DEFAULT) + "/lib/" + library;
    const std::string cmd = "nm -D --defined-only '" + path + "'";
    std::vector<std::string> names;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return names;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::string l(line);
        const size_t sp = l.rfind(' ');
        std::string name = l.substr(sp + 1);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        names.push_back(name);
    }
    ::pclose(p);
    return names;
}

// The calls a header declares (one declaration starts on one line).
std::set<std::string> declared(const std::string& header) {
    const char* src = std::getenv("KELM_SOURCE_DIR");
    const std::string path = std::string(src && *src ? src : KELM_SOURCE_DIR_DEFAULT) + "/framework/include/" + header;
    std::ifstream in(path);
    std::set<std::string> names;
    const std::regex declaration(R"(^[A-Za-z_][A-Za-z0-9_ *]*[ *]([A-Za-z_][A-Za-z0-9_]*)\()");
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, declaration) && m[1] != "defined") names.insert(m[1]);
    return names;
}

// Each library exports exactly the calls its header declares.
TEST(FrameworkLibraries, ExportExactlyTheirHeaders) {
    struct Case {
        const char* library;
        const char* header;
        size_t count;
    };
    const Case cases[] = {
        {"libwireclient.so", "kzg.h", 44},
        {"libsvclink.so", "svclink.h", 61},
        {"libsvckit.so", "svckit.h", 81},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.library);
        const std::vector<std::string> got = exported(t.library);
        const std::set<std::string> have(got.begin(), got.end());
        const std::set<std::string> want = declared(t.header);
        EXPECT_EQ(want.size(), t.count);
        for (const std::string& n : want) EXPECT_TRUE(have.count(n)) << "not exported: " << n;
        for (const std::string& n : have) EXPECT_TRUE(want.count(n)) << "not declared: " << n;
    }
}

TEST(FrameworkLibraries, ExportOnlyTheirOwnCalls) {
    struct Case {
        const char* library;
        const char* allowed;
        size_t at_least;
    };
    const Case cases[] = {
        {"libwireclient.so", "KZG_[A-Za-z_]+|LogClientCall", 44},
        {"libsvclink.so", "BinToStr|StrToBin|SVC[A-Za-z_]+|svcebcdic|LogClientCall", 55},
        {"libsvckit.so", "ezo[A-Za-z]+|kzac[A-Za-z]+", 81},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.library);
        const std::vector<std::string> names = exported(t.library);
        EXPECT_GE(names.size(), t.at_least);
        const std::regex allowed(t.allowed);
        for (const std::string& n : names) EXPECT_TRUE(std::regex_match(n, allowed)) << n;
    }
}

}  // namespace
