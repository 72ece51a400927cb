// The namespace directory against other accounts: directories and object files that
// another account could have planted are refused and reported, a namespace lock held
// for ever gives a clear error, and an account without privileges gets the same
// answers (a child that switches to another uid; CI runs as root).
#include "platipc.h"
#include "platipc_impl.h"
#include "tests/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using kelmtest::Child;
using kelmtest::hear;
using kelmtest::tell;

namespace {

constexpr uid_t kOtherUid = 65534;  // "nobody"
constexpr uid_t kThirdUid = 65533;  // no account needed: only owns files

// What fn writes to standard error.
std::string stderr_of(const std::function<void()>& fn) {
  char tmpl[] = "/tmp/kelm-stderr-XXXXXX";
  const int f = mkstemp(tmpl);
  unlink(tmpl);
  const int saved = dup(2);
  dup2(f, 2);
  fn();
  dup2(saved, 2);
  close(saved);
  std::string out;
  char buf[512];
  ssize_t n;
  lseek(f, 0, SEEK_SET);
  while ((n = read(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(f);
  return out;
}

// "<handle > 0 ? ok : errno>" of a mapping create.
std::string try_create(const char* name) {
  errno = 0;
  const plat::Handle h = plat::mapping_create(name, 64, false, nullptr);
  if (h > 0) {
    plat::close_handle(h);
    return "ok";
  }
  return std::to_string(errno);
}

void plant(const std::string& path, uid_t owner) {
  std::ofstream(path) << std::string(8192, '\0');
  ASSERT_EQ(chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
}

class PlatNamespace : public kelmtest::IpcTest {
 protected:
  void TearDown() override {
    setenv("KELMIPCDIR", dir_.c_str(), 1);
    plat::ipc::set_namespace_lock_limit_ms(5000);
    kelmtest::IpcTest::TearDown();
  }
  // A namespace directory inside the test's own one.
  std::string make_ns(const char* name, mode_t mode, uid_t owner, gid_t group) {
    std::string d = dir_ + "/" + name;
    EXPECT_EQ(mkdir(d.c_str(), 0700), 0);
    EXPECT_EQ(chown(d.c_str(), owner, group), 0);
    EXPECT_EQ(chmod(d.c_str(), mode), 0);
    return d;
  }
};

TEST_F(PlatNamespace, DirectoriesOthersCouldPlantInAreRefusedAndReported) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give directories away";
  const bool kelm_group = getgrnam("kelm") != nullptr;
  const gid_t not_kelm = 0;
  struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;
    const char* expect;  // "ok", or the reason in the report
  } cases[] = {
      {"own-private", 0700, 0, "ok"},
      {"own-readable", 0755, 0, "ok"},
      {"world-writable", 0777, 0, "every account can write to it"},
      {"sticky-world-writable", 01777, 0, "every account can write to it"},
      {"group-writable", 0770, 0, "its group can write to it and is not the kelm group"},
      {"other-owner", 0700, kOtherUid, "it belongs to another account"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (kelm_group && std::string(c.name) == "group-writable") continue;
    const std::string d = make_ns(c.name, c.mode, c.owner, not_kelm);
    setenv("KELMIPCDIR", d.c_str(), 1);
    std::string result;
    const std::string said = stderr_of([&] { result = try_create("OBJ"); });
    if (std::string(c.expect) == "ok") {
      EXPECT_EQ(result, "ok");
      EXPECT_EQ(said, "");
      continue;
    }
    EXPECT_EQ(result, std::to_string(EACCES));
    EXPECT_NE(said.find(d), std::string::npos) << said;
    EXPECT_NE(said.find(c.expect), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(d + "/OBJ")) << "nothing was created there";
    EXPECT_EQ(plat::ipc_dir(), "");
  }
  // A link in the place of the directory, even to a good one.
  const std::string target = make_ns("target", 0700, 0, 0);
  const std::string link = dir_ + "/link";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  setenv("KELMIPCDIR", link.c_str(), 1);
  std::string result;
  const std::string said = stderr_of([&] { result = try_create("OBJ"); });
  EXPECT_EQ(result, std::to_string(EACCES));
  EXPECT_NE(said.find("it is not a directory"), std::string::npos) << said;
}

TEST_F(PlatNamespace, ObjectFilesOfAnotherAccountAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  plant(dir_ + "/PLANT", kOtherUid);
  std::string created, opened;
  const std::string said = stderr_of([&] {
    created = try_create("PLANT");
    errno = 0;
    opened = plat::mapping_open("PLANT") > 0 ? "ok" : std::to_string(errno);
  });
  EXPECT_EQ(created, std::to_string(EACCES));
  EXPECT_EQ(opened, std::to_string(EACCES));
  EXPECT_NE(said.find(dir_ + "/PLANT"), std::string::npos) << said;
  EXPECT_NE(said.find("belongs to another account"), std::string::npos) << said;
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/PLANT")) << "a refused file is left alone";
  // The namespace lock file too.
  std::filesystem::remove(dir_ + "/.nslock");
  plant(dir_ + "/.nslock", kOtherUid);
  std::string mine;
  const std::string lock_said = stderr_of([&] { mine = try_create("MINE"); });
  EXPECT_EQ(mine, std::to_string(EACCES));
  EXPECT_NE(lock_said.find(".nslock refused"), std::string::npos) << lock_said;
}

// args: uid dir. Drops to uid, then with KELMIPCDIR=dir reports the creates of a
// fresh name, of a file planted by a third account and of one that root made.
KELM_CHILD_ROLE(ns_as_user) {
  const uid_t uid = static_cast<uid_t>(std::stoul(args.at(0)));
  if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) return 9;
  setenv("KELMIPCDIR", args.at(1).c_str(), 1);
  std::string out = try_create("FRESH");
  out += " " + try_create("THIRD");
  out += " " + try_create("ROOTS");
  tell(out);
  return 0;
}

TEST_F(PlatNamespace, AnAccountWithoutPrivilegesGetsTheSameAnswers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch uid";
  ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);  // the child must reach its directory
  const std::string mine = make_ns("mine", 0700, kOtherUid, kOtherUid);
  plant(mine + "/THIRD", kThirdUid);
  plant(mine + "/ROOTS", 0);
  // Both open to the child, so that only their owners tell them apart.
  chmod((mine + "/THIRD").c_str(), 0666);
  chmod((mine + "/ROOTS").c_str(), 0666);
  Child own("ns_as_user", {std::to_string(kOtherUid), mine});
  EXPECT_EQ(own.line(), "ok " + std::to_string(EACCES) + " ok")
      << "its own and root's files are used, a third account's is not";
  // A directory root owns and others cannot write: unusable, not reported.
  const std::string roots = make_ns("roots", 0755, 0, 0);
  Child ro("ns_as_user", {std::to_string(kOtherUid), roots});
  const std::string e = std::to_string(EACCES);
  EXPECT_EQ(ro.line(), e + " " + e + " " + e);
}

// args: dir. Takes the namespace lock of dir and keeps it until told.
KELM_CHILD_ROLE(ns_lock_holder) {
  const std::string p = args.at(0) + "/.nslock";
  const int fd = open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_len = 1;
  if (fd < 0 || fcntl(fd, F_OFD_SETLK, &fl) != 0) return 1;
  tell("held");
  hear();
  return 0;
}

TEST_F(PlatNamespace, ANamespaceLockHeldForEverGivesAClearError) {
  plat::ipc::set_namespace_lock_limit_ms(300);
  Child holder("ns_lock_holder", {dir_});
  ASSERT_EQ(holder.line(), "held");
  std::string result;
  const std::string said = stderr_of([&] { result = try_create("WAITS"); });
  EXPECT_EQ(result, std::to_string(ETIMEDOUT));
  EXPECT_NE(said.find(dir_ + "/.nslock"), std::string::npos) << said;
  EXPECT_NE(said.find("giving up"), std::string::npos) << said;
  holder.send("done");
  EXPECT_EQ(holder.wait_exit(), 0);
  EXPECT_EQ(try_create("WAITS"), "ok") << "works again once the holder is gone";
}

// args: dir name. Reports object_live of name in the namespace dir.
KELM_CHILD_ROLE(ns_live_probe) {
  setenv("KELMIPCDIR", args.at(0).c_str(), 1);
  tell(std::to_string(plat::object_live(args.at(1).c_str())));
  return 0;
}

TEST_F(PlatNamespace, AFifoPlantedUnderANameIsNoLiveObjectAndNeverWaitedOn) {
  ASSERT_EQ(mkfifo((dir_ + "/QXSE4242").c_str(), 0600), 0);
  Child probe("ns_live_probe", {dir_, "QXSE4242"});
  EXPECT_EQ(probe.line(), "0") << "answered at once: not a live object";
  EXPECT_EQ(probe.wait_exit(), 0);
}

}  // namespace
