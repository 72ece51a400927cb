// EDIT with stand-in editors (a script that changes the program, one that
// saves nothing, one that is missing), the choice of the editor, the remote
// editing names and flags, and the MEMORY report's number layout and lines.
#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "listing_support.h"
#include "pool_fixture.h"
#include "term_test_util.h"
#include "uedit.h"
#include "ugenv_ov.h"
#include "ulsimple.h"
#include "umemsize.h"
#include "unitran.h"

namespace {

class EditTest : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        set_env("BBDEBUG", "Y");
        unset_env("BBEDIT");
        unset_env("EDITOR");
        unset_env("BBREMEDIT");
        set_env("BBTMP", dir_);
        make_translating_pool();
    }
    void TearDown() override {
        UNITRAN_set_mode_flags(0);
        PoolTest::TearDown();
    }
    void program(const std::vector<std::string>& lines) {
        for (const std::string& l : lines) {
            std::snprintf(UNITRAN_line_buffer(), UNITRAN_LINE_MAX + 1, "%s", l.c_str());
            UNITRAN_translate_typed_line();
        }
    }
    // An executable script in the test directory; its path.
    std::string script(const std::string& name, const std::string& body) {
        const std::string path = write_file(name, "#!/bin/sh\n" + body);
        ::chmod(path.c_str(), 0700);
        return path;
    }
    std::string edit(const std::vector<std::string>& files = {}) {
        termtest::StdoutCapture cap;
        uEDIT_command(files);
        return cap.take();
    }
    // Files the test directory holds whose names begin with prefix.
    int files_named(const std::string& prefix) {
        int n = 0;
        for (const std::string& f : list_dir())
            if (f.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    std::vector<std::string> list_dir() {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(dir_.c_str())) {
            while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
            ::closedir(d);
        }
        return names;
    }
};

}  // namespace

TEST_F(EditTest, AnEditedProgramIsLoadedBack) {
    program({"10 PRINT 1", "20 PRINT 2"});
    set_env("BBEDIT", script("ed.sh", "sed -i 's/PRINT 2/PRINT 22/' \"$1\"\necho '30 PRINT 3' >> \"$1\"\n"));
    edit();
    EXPECT_EQ(program_listing(), "00010 PRINT 1\n00020 PRINT 22\n00030 PRINT 3\n");
    EXPECT_EQ(files_named("KED"), 0) << "the scratch file is removed";
}

TEST_F(EditTest, AnEditThatSavesNothingLeavesTheProgram) {
    program({"10 PRINT 1"});
    const int32_t entry = uLSIMPLE_find_line(10);
    for (const char* editor : {"/bin/true", "no-such-editor-here"}) {
        set_env("BBEDIT", editor);
        edit();
        EXPECT_EQ(uLSIMPLE_find_line(10), entry) << editor << ": not reloaded";
        EXPECT_EQ(program_listing(), "00010 PRINT 1\n") << editor;
    }
}

TEST_F(EditTest, NamedFilesAreEditedAsArgumentsNotAsACommandLine) {
    // A name with shell characters reaches the editor as one argument.
    const std::string log = dir_ + "/args";
    set_env("BBEDIT", script("ed.sh", "for a in \"$@\"; do echo \"[$a]\" >> " + log + "; done\n"));
    edit({"a b;touch injected", "c"});
    EXPECT_EQ(read_file(log), "[a b;touch injected]\n[c]\n");
    EXPECT_EQ(files_named("injected"), 0);
}

TEST_F(EditTest, TheEditorIsBbeditElseEditorElseVi) {
    EXPECT_EQ(uEDIT_editor_words(), (std::vector<std::string>{"vi"}));
    EXPECT_STREQ(uGENV_ov_getenv("BBEDIT"), "vi") << "the choice is noted in the variable block";
    uGENV_ov_clear();
    set_env("EDITOR", "nano -w");
    EXPECT_EQ(uEDIT_editor_words(), (std::vector<std::string>{"nano", "-w"}));
    set_env("BBEDIT", "emacs  -nw ");
    EXPECT_EQ(uEDIT_editor_words(), (std::vector<std::string>{"emacs", "-nw"}));
}

TEST_F(EditTest, RemoteEditingNamesAndFlags) {
    struct Case {
        int version;
        const char* name;
        int send, fetch;
    } cases[] = {
        {300, "PXTM1234.TXT", 32, 17},
        {306, "PXTM1234.TXT", 34, 19},
        {323, "$(TMPDIR)\\PXTM1234.TXT", 34, 19},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(uEDIT_client_file_name(c.version, 0x51234), c.name) << c.version;
        EXPECT_EQ(uEDIT_send_flags(c.version), c.send) << c.version;
        EXPECT_EQ(uEDIT_fetch_flags(c.version), c.fetch) << c.version;
    }
}

TEST(MemoryReport, NumberLayout) {
    struct Case {
        uint64_t value;
        const char* laid;
    } cases[] = {
        {1234567, "1,234,567"}, {123, "      123"}, {0, "        0"}, {753664, "  753,664"},
        {1234567890, "1,234,56*"},
    };
    for (const Case& c : cases) EXPECT_EQ(uMEMsize_layout(c.value, 10), c.laid) << c.value;
}

TEST(MemoryReport, Lines) {
    const std::string r = uMEMsize_report_text();
    for (const char* part : {"Number of message queues  = 1\n", "Number of semaphores      = 1\n\n",
                             "A) KELM executable size    =   753,664 (736K)\n",
                             "C) Static memory used     =   204,800 (200K) - Internal KELM data structures.\n",
                             "D) Dynamic memory used    = ", "E) Memory used by process = "})
        EXPECT_NE(r.find(part), std::string::npos) << part << "\n" << r;
}
