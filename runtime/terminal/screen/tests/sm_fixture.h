// The screen manager's test fixture: a small ANSI-like terminal definition
// loaded through the reader, and the bytes a step sends to the terminal.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "sm.h"
#include "tdf.h"
#include "term_test_util.h"

namespace smtest {

// ANSI-like decimal addressing, attribute pieces but no attribute sequences.
inline const char* kFixture =
    "type vt\n"
    "code ascii\n"
    "cup_prefix 1b,5b\n"
    "cup_infix 3b\n"
    "cup_suffix 48\n"
    "cuu 1b,5b,41\n"
    "cud 1b,5b,42\n"
    "cub 08\n"
    "ed 1b,5b,32,4a\n"
    "el 1b,5b,4b\n"
    "st_rev 1b,5b,37,6d\n"
    "end_rev 1b,5b,32,37,6d\n"
    "st_us 1b,5b,34,6d\n"
    "end_us 1b,5b,32,34,6d\n"
    "st_dim 1b,5b,32,6d\n"
    "end_dim 1b,5b,32,32,6d\n"
    "st_bl 1b,5b,35,6d\n"
    "end_bl 1b,5b,32,35,6d\n"
    "gron 0e\n"
    "groff 0f\n"
    "box 61,62,63,64,65,66,67,68,69,6a,6b,6c\n"
    "cur_on 1b,5b,3f,32,35,68\n"
    "cur_off 1b,5b,3f,32,35,6c\n"
    "init 1b,5b,3f,37,68\n"
    "term 1b,5b,3f,37,6c\n"
    "scroll_region 1b,5b,25,64,3b,25,64,72\n"
    "nrow 18\n"
    "ncol 50\n";

class SmFixture : public testing::Test {
protected:
    void SetUp() override {
        // A known start: no kind, normal attribute, nothing buffered.
        sm_init(128, nullptr);
        sm_set_kind(0);
        sm_set_flags(3);
        sm_set_attr(0);
        load(kFixture);
    }
    void load(const std::string& text) {
        static std::string dir = termtest::temp_dir();
        std::string path = termtest::write_file(dir, "f.tdf", text);
        tdf_reset();
        termtest::StdoutCapture cap;
        ASSERT_EQ(tdf_load(path.c_str()), 0) << cap.take();
        load_output = cap.take();
    }
    // Runs f and returns the bytes it sent to the terminal, flushed.
    template <class F>
    std::string sent(F f) {
        {
            termtest::StdoutCapture discard;   // what earlier steps left in the buffer
            sm_flush();
        }
        termtest::StdoutCapture cap;
        f();
        sm_flush();
        return termtest::hex(cap.take());
    }
    std::string load_output;
};

}  // namespace smtest
