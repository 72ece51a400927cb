// The work file: bytes written come back after a rewind; the file is made
// owner-only and leaves no name behind; a link or file planted under its name
// is refused with fatal error 9133, and so is a read past what was written.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "lifeline_fixture.h"
#include "uwrkfil.h"

using WorkFile = LifelineTest;

TEST_F(WorkFile, WrittenBytesComeBack) {
    const int fd = uWRKFIL_open();
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(::access(uWRKFIL_path().c_str(), F_OK), 0) << "no name left behind";
    uWRKFIL_write("packed bytes", 12);
    uWRKFIL_rewind();
    char back[13] = {};
    uWRKFIL_read(back, 12);
    EXPECT_STREQ(back, "packed bytes");
    EXPECT_EQ(fatal_number_of([] {
                  char more[4];
                  uWRKFIL_read(more, sizeof more);
              }),
              ERR_9133_WORK_FILE)
        << "a short read";
    uWRKFIL_close();
}

TEST_F(WorkFile, APlantedNameIsRefused) {
    set_env("BBTMP", dir_);
    const std::string victim = write_file("victim", "keep");
    ASSERT_EQ(::symlink(victim.c_str(), uWRKFIL_path().c_str()), 0);
    EXPECT_EQ(fatal_number_of([] { uWRKFIL_open(); }), ERR_9133_WORK_FILE);
    EXPECT_EQ(read_file(victim), "keep");
    ::unlink(uWRKFIL_path().c_str());
}
