// Test support for the shared runtime tables: tables created by the session
// server's table code in the test's own KELMIPCDIR (shared memory, the shared
// file, or large files), this process attached to them as a runtime, and the
// run of a step whose BASIC error is wanted.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kelm_control.h"
#include "lifeline_fixture.h"
#include "pxbase.h"
#include "rttables.h"
#include "uconfig.h"
#include "uexcep.h"
#include "ufctl.h"
#include "ujobs.h"
#include "ulock.h"
#include "umain.h"
#include "ushm.h"

enum class TableMode { memory, file, large_files };
inline const char* mode_name(TableMode m) {
    return m == TableMode::memory ? "shared memory" : m == TableMode::file ? "shared file" : "large files";
}

// posixlayer with its signal thread, once per test process: other processes of a
// test then see this one alive.
inline void start_posixlayer() {
    static bool started = false;
    if (started) return;
    static px::PosixLayerConfig block;
    std::memset(&block, 0, sizeof block);
    block.flags = px::PX_FLAG_SIGNAL_THREAD;
    px::posix_init(&block);
    started = true;
}

class TablesTest : public LifelineTest {
protected:
    void SetUp() override {
        LifelineTest::SetUp();
        start_posixlayer();
        for (const char* v : {"BBNJOBS", "BBNLOCKS", "BBNFILES", "BBCHAN", "BBSMEMORY", "BBSHLIB", "BBLARGEFILES",
                              "BBTESTANDSET", "BBPREFIX", "BBGLOBLOCK", "BBSEMNO", "BBMACHINE", "BBSYS4SLOT",
                              "BBMONSWAPSTACK", "KELMNTREALINODES", "BBLOGFILETABLE"})
            unset_env(v);
        gh::ResetRuntimeTablesForTests();
        uMAIN_startup_finished();
    }
    void TearDown() override {
        uSHM_detach();
        char message[gh::kTableMessageSize] = {};
        gh::RemoveRuntimeTables(message);
        gh::ResetRuntimeTablesForTests();
        uFCTL_reset_for_tests();
        uJOBS_reset_for_tests();
        LifelineTest::TearDown();
    }

    // Creates tables of the mode and attaches this process as job `job`.
    void start_tables(TableMode mode, int jobs = 9) {
        set_env("BBNJOBS", std::to_string(jobs));
        if (mode == TableMode::file) set_env("BBSHARE", dir_ + "/kelm.shr");
        if (mode == TableMode::large_files) set_env("BBLARGEFILES", "Y");
        gh::ProbeRuntimeTables();
        char message[gh::kTableMessageSize] = {};
        ASSERT_EQ(gh::StartRuntimeTables(message), 1) << message;
        attach();
    }
    void attach(int32_t job = 1) {
        uCONFIG_read_part1_large_files();
        uSHM_setup();
        uLOCK_setup();
        as_job(job);
    }
    void as_job(int32_t job) {
        uLOCK_set_owner(job, static_cast<int32_t>(::getpid()));
        uFCTL_set_job(job);
    }

    // The BASIC error a step raised (0 none); terminal output goes to *out.
    template <class F>
    static int error_of(F&& body, std::string* out = nullptr) {
        uEXCEP_state().err_value = 0;
        ::testing::internal::CaptureStdout();
        int n = 0;
        try {
            body();
        } catch (const ResumeExecution&) {
            n = uEXCEP_state().err_value;
        }
        std::string text = ::testing::internal::GetCapturedStdout();
        if (out) *out = text;
        return n;
    }
};
