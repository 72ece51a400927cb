// setuphelp through its exports, as the installer calls them: services whose host is
// a stand-in script (direct mode, a private KELMSERVICEDIR), throw-away groups, a
// private settings store, and the uninstall log written and replayed.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platreg.h"
#include "platservice.h"
#include "setuphelp.h"
#include "setuphelp_internal.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string error_text() {
    char buf[512] = {};
    QXGetError(buf, sizeof buf);
    return buf;
}

class SetupHelp : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelm-setuphelp-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        ::chmod(dir_.c_str(), 0755);  // the replay as another account reads the log here
        services_ = dir_ + "/services";
        fs::create_directory(services_);
        ::chmod(services_.c_str(), 0700);
        ::setenv("KELMSERVICEDIR", services_.c_str(), 1);
        ::setenv("KELMREGISTRY", (dir_ + "/registry").c_str(), 1);
        host_ = script("host.sh", 0);
        slow_host_ = script("slow.sh", 8);
        group_ = "kelmsh" + std::to_string(::getpid());
    }
    void TearDown() override {
        plat::ServiceManager sm;
        for (const char* s : {"kelmsvc1", "kelmsvc2", "kelmsvc3", "kelmslow"}) {
            sm.control(s, plat::SERVICE_CONTROL_STOP);
            sm.remove(s);
        }
        EndCustomLogging();
        if (::getgrnam(group_.c_str())) RemoveUserGroup(group_.c_str());
        ::unsetenv("KELMSERVICEDIR");
        ::unsetenv("KELMREGISTRY");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // A stand-in host: reports "Running" after the delay and ends at SIGTERM.
    std::string script(const char* name, int delay) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path) << "#!/bin/sh\ntrap 'exit 0' TERM\nsleep " << delay
                            << "\necho Running > \"$KELMSERVICESTATE\"\nwhile :; do sleep 0.1; done\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }
    std::string dir_, services_, host_, slow_host_, group_;
};

TEST_F(SetupHelp, ServiceInstalledStartedStoppedAndRemoved) {
    ASSERT_EQ(QXInstallService("kelmsvc1", host_.c_str(), "Kelm test service", nullptr, 1, 1), 1) << error_text();
    const std::string unit = slurp(services_ + "/kelmsvc1.service");
    EXPECT_NE(unit.find("ExecStart=\"" + host_ + "\"\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("WantedBy=multi-user.target"), std::string::npos) << unit;
    EXPECT_EQ(QXIsServiceRunning("kelmsvc1"), 0);
    ASSERT_EQ(QXStartService("kelmsvc1"), 1) << error_text();
    EXPECT_EQ(QXIsServiceRunning("kelmsvc1"), 1);
    EXPECT_EQ(QXStartService("kelmsvc1"), 0) << "already running";
    EXPECT_EQ(error_text().rfind("Could not start service - Code ", 0), 0u) << error_text();
    ASSERT_EQ(QXStopService("kelmsvc1"), 1) << error_text();
    EXPECT_EQ(QXIsServiceRunning("kelmsvc1"), 0);
    EXPECT_EQ(QXStopService("kelmsvc1"), 0) << "not running";
    EXPECT_EQ(error_text().rfind("Could not stop service - ", 0), 0u) << error_text();
    ASSERT_EQ(QXRemoveService("kelmsvc1"), 1) << error_text();
    EXPECT_FALSE(fs::exists(services_ + "/kelmsvc1.service"));
    EXPECT_EQ(QXRemoveService("kelmsvc1"), 0);
    EXPECT_EQ(error_text().rfind("Could not open service - ", 0), 0u) << error_text();
}

TEST_F(SetupHelp, ExistingServicesAndDependencies) {
    ASSERT_EQ(BeginCustomLogging(dir_.c_str()), 1);
    ASSERT_EQ(QXInstallService("kelmsvc2", host_.c_str(), "two", nullptr, 0, 1), 1);
    EXPECT_EQ(QXInstallService("kelmsvc2", host_.c_str(), "two", nullptr, 0, 0), 1) << "taken over, strict 0";
    EXPECT_EQ(QXInstallService("kelmsvc2", host_.c_str(), "two", nullptr, 0, 1), 0);
    EXPECT_EQ(error_text().rfind("Could not create service - Code 17\n", 0), 0u) << error_text();
    // Only installed dependencies are kept, in their order.
    ASSERT_EQ(QXInstallFDepService("kelmsvc3", host_.c_str(), "three", "nosuch|kelmsvc2", 0, 1), 1) << error_text();
    std::string unit = slurp(services_ + "/kelmsvc3.service");
    EXPECT_NE(unit.find("Requires=kelmsvc2.service\nAfter=kelmsvc2.service\n"), std::string::npos) << unit;
    EXPECT_EQ(unit.find("nosuch"), std::string::npos) << unit;
    // Taken over with strict 0: logged, and its dependencies replaced.
    ASSERT_EQ(QXInstallFDepService("kelmsvc3", host_.c_str(), "three", "", 0, 0), 1) << error_text();
    unit = slurp(services_ + "/kelmsvc3.service");
    EXPECT_EQ(unit.find("Requires="), std::string::npos) << unit;
    EndCustomLogging();
    EXPECT_EQ(slurp(dir_ + "/qxuninst.log"), "UNSERVICE kelmsvc2\nUNSERVICE kelmsvc3\n");
    struct stat st;
    ASSERT_EQ(::lstat((dir_ + "/qxuninst.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(SetupHelp, NamesThatWouldChangeTheUnitAreRefused) {
    struct Case {
        const char* name;
        std::string program;
        const char* display;
        const char* why;
    } cases[] = {
        {"bad name", host_, "x", "a blank in the name"},
        {"../etc", host_, "x", "a path in the name"},
        {"kelmsvc1", host_ + "\nExecStartPre=/bin/false", "x", "a newline in the program path"},
        {"kelmsvc1", host_, "x\n[Service]", "a newline in the display name"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QXInstallService(c.name, c.program.c_str(), c.display, nullptr, 0, 1), 0) << c.why;
        EXPECT_EQ(error_text().rfind("Could not create service - Code 22\n", 0), 0u) << c.why << error_text();
    }
    EXPECT_EQ(fs::directory_iterator(services_) == fs::directory_iterator(), true) << "nothing written";
}

TEST_F(SetupHelp, AHostThatNeedsEightSecondsDidNotStart) {
    ASSERT_EQ(QXInstallService("kelmslow", slow_host_.c_str(), "slow", nullptr, 0, 1), 1);
    EXPECT_EQ(QXStartService("kelmslow"), 0);
    EXPECT_EQ(error_text(), "Service did not start - check Event Log for details\n");
}

TEST_F(SetupHelp, GroupsAddedLoggedAndRemoved) {
    if (::geteuid() != 0) GTEST_SKIP() << "groups need root";
    ASSERT_EQ(BeginCustomLogging(dir_.c_str()), 1);
    ASSERT_EQ(AddUserGroup(group_.c_str(), "a comment with no place in /etc/group"), 1) << error_text();
    EXPECT_NE(::getgrnam(group_.c_str()), nullptr);
    EXPECT_EQ(AddUserGroup(group_.c_str(), ""), 0);
    EXPECT_EQ(error_text().rfind("Could not add the user group " + group_ + "\nCode 9 (", 0), 0u) << error_text();
    EXPECT_EQ(AddUserGroup("-rf", ""), 0) << "would read as an option";
    EndCustomLogging();
    EXPECT_EQ(slurp(dir_ + "/qxuninst.log"), "UNGROUP " + group_ + "\n");
    ASSERT_EQ(RemoveUserGroup(group_.c_str()), 1) << error_text();
    EXPECT_EQ(::getgrnam(group_.c_str()), nullptr);
    EXPECT_EQ(RemoveUserGroup(group_.c_str()), 0);
    EXPECT_EQ(error_text().rfind("Could not delete the user group " + group_ + "- ", 0), 0u) << error_text();
}

TEST_F(SetupHelp, KeysAndFiles) {
    EXPECT_EQ(RemoveKeysBeneath("Software\\Nowhere"), 0) << "a missing key";
    EXPECT_EQ(RemoveKeysBeneath(""), 0);
    ASSERT_EQ(plat::reg_write_sz("Software\\Morvath\\KELM\\2.0\\Users\\ann", "X", "1"), 0);
    ASSERT_EQ(plat::reg_write_sz("Software\\Morvath\\Keep", "Y", "1"), 0);
    EXPECT_EQ(RemoveKeysBeneath("Software\\Morvath\\KELM"), 1);
    EXPECT_FALSE(plat::reg_key_exists("Software\\Morvath\\KELM"));
    EXPECT_TRUE(plat::reg_key_exists("Software\\Morvath\\Keep"));
    std::ofstream(dir_ + "/f") << "x";
    EXPECT_EQ(QXRemoveFile((dir_ + "/f").c_str()), 0);
    EXPECT_EQ(QXRemoveFile((dir_ + "/f").c_str()), -1);
    EXPECT_EQ(QXIsBDC(), 0);
    char domain[64];
    EXPECT_EQ(QXGetDomain(domain, sizeof domain), 0);
    EXPECT_EQ(CloseControlPanel(), 1);
    // QXGetError fills at most size bytes, without a terminator when the text fills them.
    QXStartService("kelmnone");
    char small[4] = {'#', '#', '#', '#'};
    QXGetError(small, 3);
    EXPECT_EQ(std::string(small, 4), "Cou#");
}

TEST_F(SetupHelp, LogWithoutAnOpenLog) {
    EXPECT_EQ(LogGroupToUninstall("g"), 0);  // says "Log file not there!"
    EXPECT_EQ(LogServiceToRemove("s"), 0);
    EXPECT_EQ(BeginCustomLogging(""), 0);
    EXPECT_EQ(BeginCustomLogging((dir_ + "/missing/dir").c_str()), 0);
    // A link planted under the log's name is replaced, not written through.
    const std::string target = dir_ + "/target";
    std::ofstream(target) << "keep";
    ASSERT_EQ(::symlink(target.c_str(), (dir_ + "/qxuninst.log").c_str()), 0);
    ASSERT_EQ(BeginCustomLogging((dir_ + "/").c_str()), 1);
    AllowAdminUninstallOnly();
    EndCustomLogging();
    EXPECT_EQ(slurp(target), "keep");
    EXPECT_EQ(slurp(dir_ + "/qxuninst.log"), "ADMINONLY\n");
}

TEST_F(SetupHelp, ReplayUndoesGroupsServicesAndKeys) {
    if (::geteuid() != 0) GTEST_SKIP() << "the replay undoes as root";
    ASSERT_EQ(BeginCustomLogging(dir_.c_str()), 1);
    ASSERT_EQ(AllowAdminUninstallOnly(), 1);
    ASSERT_EQ(AddUserGroup(group_.c_str(), ""), 1);
    ASSERT_EQ(QXInstallService("kelmsvc1", host_.c_str(), "one", nullptr, 0, 1), 1);
    ASSERT_EQ(QXStartService("kelmsvc1"), 1) << error_text();
    ASSERT_EQ(LogServiceToRemove("kelmsvc1"), 1);
    ASSERT_EQ(plat::reg_write_sz("Software\\Morvath\\KELM\\2.0", "Home", "/opt/kelm"), 0);
    ASSERT_EQ(LogKeysToDelete("Software\\Morvath\\KELM"), 1);
    EndCustomLogging();
    // With blanks only after a keyword, a line does nothing; others are ignored.
    std::ofstream(dir_ + "/qxuninst.log", std::ios::app) << "UNSERVICE   \r\nSOMETHING else\n";

    // Not an administrator: refused at ADMINONLY, nothing undone.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        ::_exit(ParseUninstallFile(nullptr, dir_.c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "refused to a non-administrator";
    EXPECT_NE(::getgrnam(group_.c_str()), nullptr);

    // A log others may write is refused even to root.
    ::chmod((dir_ + "/qxuninst.log").c_str(), 0666);
    EXPECT_EQ(ParseUninstallFile(nullptr, dir_.c_str()), 0);
    EXPECT_NE(::getgrnam(group_.c_str()), nullptr);
    EXPECT_EQ(QXIsServiceRunning("kelmsvc1"), 1);
    ::chmod((dir_ + "/qxuninst.log").c_str(), 0644);

    EXPECT_EQ(ParseUninstallFile(nullptr, dir_.c_str()), 1);
    EXPECT_EQ(::getgrnam(group_.c_str()), nullptr) << "group removed";
    EXPECT_FALSE(fs::exists(services_ + "/kelmsvc1.service")) << "service stopped and removed";
    EXPECT_FALSE(plat::reg_key_exists("Software\\Morvath\\KELM")) << "keys removed";
    EXPECT_TRUE(fs::exists(dir_ + "/qxuninst.log")) << "the log stays";
    EXPECT_EQ(ParseUninstallFile(nullptr, (dir_ + "/none").c_str()), 1) << "a missing log counts as replayed";
    EXPECT_EQ(error_text().rfind("Could not open log file " + dir_ + "/none/qxuninst.log\n", 0), 0u) << error_text();
}

TEST(SetupHelpCommandLine, DirectoryAfterDashC) {
    using std::string_literals::operator""s;
    struct Case {
        std::string cmdline;
        const char* dir;
        const char* why;
    } cases[] = {
        {"setup\0-c\0/opt/kelm/bin/uninst\0"s, "/opt/kelm/bin/", "the next element"},
        {"setup\0-c\"/opt/kelm/uninst\"\0"s, "/opt/kelm/", "the rest of the element, quotes removed"},
        {"setup\0-x\0/opt/a\0"s, "", "no -c"},
        {"setup\0-c\0uninst\0"s, "", "no / in the argument"},
    };
    for (const Case& c : cases) EXPECT_EQ(setuphelp::directory_after_c(c.cmdline), c.dir) << c.why;
}

}  // namespace
