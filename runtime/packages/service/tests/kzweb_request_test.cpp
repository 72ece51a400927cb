// The checks of a ProcessScreen request's program text and user label, and the
// binding of the svckit calls from the build's own library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kzweb_request.h"

namespace {

TEST(KzwebRequest, ProgramNames) {
    struct Case {
        const char* text;
        const char* name;
        const char* arguments;
        bool refused;
    };
    const Case cases[] = {
        {"HELLO A B", "HELLO", "A B", false},
        {"HELLO", "HELLO", "", false},
        {"sub/PROG X", "sub/PROG", "X", false},
        {"a..b", "a..b", "", false},
        {"HEL\"LO", "HEL\"LO", "", true},
        {"HE\\LO", "HE\\LO", "", true},
        {"/etc/PROG", "/etc/PROG", "", true},
        {"../PROG", "../PROG", "", true},
        {"sub/../../PROG", "sub/../../PROG", "", true},
        {"sub/..", "sub/..", "", true},
        {"", "", "", true},
        {" A", "", "A", true},
        {"P\x01Q", "P\x01Q", "", true},
        {"P A\rB", "P", "A\rB", true},
    };
    for (const Case& c : cases) {
        const KzProgramRequest r = kzweb_program_request(c.text);
        EXPECT_EQ(r.name, c.name) << c.text;
        EXPECT_EQ(r.arguments, c.arguments) << c.text;
        EXPECT_EQ(!r.refusal.empty(), c.refused) << c.text << ": " << r.refusal;
    }
}

TEST(KzwebRequest, UserLabels) {
    struct Case {
        const char* text;
        const char* address;
        const char* user;
    };
    const Case cases[] = {
        {"10.1.2.3;alice", "10.1.2.3", "alice"},
        {"10.1.2.3", "10.1.2.3", ""},
        {"10.1.2.3;", "10.1.2.3", ""},
        {"h;a.b_c-9", "h", "a.b_c-9"},
        {"h;..", "h", ""},
        {"h;.", "h", ""},
        {"h;../root", "h", ""},
        {"h;al ice", "h", ""},
        {"h;bob;extra", "h", "bob"},
        {"h;bob=x", "h", ""},
        {"fe80::1;bob", "fe80::1", "bob"},
        {"host.example-1;bob", "host.example-1", "bob"},
        {"10.0.0.1\x1b[2J;bob", "", "bob"},
        {"a b;bob", "", "bob"},
        {";bob", "", "bob"},
    };
    for (const Case& c : cases) {
        const KzRequestUser u = kzweb_request_user(c.text);
        EXPECT_EQ(u.address, c.address) << c.text;
        EXPECT_EQ(u.user, c.user) << c.text;
    }
    EXPECT_EQ(kzweb_request_user("h;" + std::string(64, 'a')).user, std::string(64, 'a'));
    EXPECT_EQ(kzweb_request_user("h;" + std::string(65, 'a')).user, "");
    EXPECT_EQ(kzweb_request_user(std::string(65, '1') + ";bob").address, "");
}

TEST(KzwebRequest, LibrariesByAbsolutePathOnly) {
    EzoCalls calls{};
    ::setenv("KELMNTSVCKIT", "libsvckit.so", 1);   // a bare name is never searched for
    EXPECT_FALSE(kzweb_bind_ezo(calls));
    EXPECT_EQ(calls.init, nullptr);
    const char* build = std::getenv("KELM_BUILD_DIR");
    const std::string lib = std::string(build && *build ? build : KELM_BUILD_DIR_DEFAULT) + "/lib/libsvckit.so";
    ::setenv("KELMNTSVCKIT", lib.c_str(), 1);
    EXPECT_TRUE(kzweb_bind_ezo(calls));
    EXPECT_NE(calls.end_fetch, nullptr);
    ::unsetenv("KELMNTSVCKIT");
}

}  // namespace
