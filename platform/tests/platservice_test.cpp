// The service layer's unit files: what install writes reads back word for word
// (systemd's quoting of ExecStart= and Environment=), and the direct-mode directory
// is refused when another account could write it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platservice.h"

namespace {

class PlatService : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelm-svc-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        ::setenv("KELMSERVICEDIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KELMSERVICEDIR");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string dir_;
};

TEST_F(PlatService, UnitFilesReadBackAsWritten) {
    plat::ServiceManager sm;
    ASSERT_TRUE(sm.direct());
    plat::ServiceConfig c;
    c.name = "kelm-test@1.x_y";
    c.display_name = "Kelm test";
    c.command = {"/opt/kelm host/bin/host", "a \"quoted\" word", "back\\slash", "100%", "$HOME", ""};
    c.environment = {"KELMREGISTRY=/etc/kelm/registry", "SPACED=a b"};
    ASSERT_EQ(sm.install(c), 0);
    plat::ServiceConfig back;
    ASSERT_EQ(sm.read_unit(c.name, back), 0);
    EXPECT_EQ(back.command, c.command);
    EXPECT_EQ(back.environment, c.environment);
    EXPECT_EQ(back.display_name, c.display_name);
    EXPECT_EQ(sm.install(c), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(sm.state(c.name), plat::ServiceState::stopped);
    EXPECT_EQ(sm.state("kelm-none"), plat::ServiceState::unknown);
    EXPECT_EQ(sm.control(c.name, plat::SERVICE_CONTROL_STOP), -1) << "no host runs";
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(PlatService, NamesAndDirectory) {
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {{"KelmService5", true}, {"a.b-c_d@e", true}, {"", false},       {"-x", false},
                 {".hidden", false},     {"a/b", false},         {"a b", false}, {"a\nb", false}};
    for (const Case& c : cases) EXPECT_EQ(plat::service_name_valid(c.name), c.valid) << c.name;
    plat::ServiceManager sm;
    EXPECT_EQ(sm.ready(), 0);
    ::chmod(dir_.c_str(), 0777);
    EXPECT_EQ(sm.ready(), -1) << "a directory anyone may write";
    EXPECT_EQ(errno, EACCES);
    plat::ServiceConfig c;
    c.name = "kelmsvc";
    c.command = {"/bin/true"};
    EXPECT_EQ(sm.install(c), -1);
    ::chmod(dir_.c_str(), 0700);
}

}  // namespace
