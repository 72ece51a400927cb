// Program levels over a real memory pool: a pushed level starts empty and the
// caller's program, variables, loops and handlers come back when it ends; the
// level limit; levels written to the swap file when the pool is short and read
// back intact; counts that do not fit the tables given back are refused; the
// environment in a save file, checked when it is read.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pool_fixture.h"
#include "basic_error_support.h"
#include "bytes.h"
#include "opcodes.h"
#include "uchsw.h"
#include "uenv.h"
#include "ulsimple.h"
#include "unst.h"
#include "ustr.h"
#include "usvld_file.h"
#include "uswap.h"
#include "uvman.h"

namespace {

class Levels : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        set_env("BBTMP", dir_);
        uSWAP_reset_for_tests();
        uFOR_clear_for();
        uFOR_reset();
        uEXCEP_state() = ErrorHandlerState{};
    }
    void TearDown() override {
        uSWAP_reset_for_tests();
        PoolTest::TearDown();
    }
    // A program of n lines whose code bytes carry the tag.
    static void program(int lines, uint8_t tag, int code_bytes = 8) {
        std::vector<uint8_t> code(static_cast<size_t>(code_bytes), tag);
        code.front() = OPC_LBEG;
        code.back() = OPC_LEND;
        for (int i = 1; i <= lines; ++i) {
            int32_t off = uCHSW_pack_line(code.data(), code_bytes);
            ASSERT_GE(uLSIMPLE_insert_line(i * 10, off), 0);
        }
    }
    static bool program_is(int lines, uint8_t tag) {
        if (uLSIMPLE_entry_count() < lines) return false;
        for (int i = 1; i <= lines; ++i) {
            int32_t index = uLSIMPLE_find_line(i * 10);
            if (index < 0) return false;
            uint8_t buf[600];
            int n = uCHSW_line_bytes(uLSIMPLE_line_code(index), buf, sizeof buf);
            if (n < 3 || buf[1] != tag) return false;
        }
        return true;
    }
};

}  // namespace

TEST_F(Levels, PushedLevelStartsEmptyAndTheCallerComesBack) {
    make_pool();
    program(3, 0x41);
    ASSERT_GE(uNST_define("X", 1), 0);
    uSTR_set_next_free(40);
    uLSIMPLE_set_current_line(2);
    uFOR_push_gosub();
    uMAIN_startup_finished();
    uEXCEP_state().on_err_set = true;
    uEXCEP_state().on_err_line = 3;

    uSVLD_set_program_name("main");
    EXPECT_EQ(uSWAP_previous_program(), "") << "no caller at level 0";

    uSWAP_push_level();   // (raising would leave the test through an exception)
    EXPECT_EQ(uSWAP_level(), 1);
    EXPECT_EQ(uSWAP_previous_program(), "main");
    EXPECT_NE(uSWAP_list_stack().find(" 0)  Program: main\n"), std::string::npos) << uSWAP_list_stack();
    EXPECT_EQ(uLSIMPLE_entry_count(), 0) << "fresh line table";
    EXPECT_EQ(uNST_count(), 0) << "fresh names";
    EXPECT_EQ(uFOR_gosub_top(), 0);
    EXPECT_FALSE(uEXCEP_state().on_err_set);
    program(5, 0x42);
    ASSERT_TRUE(program_is(5, 0x42));

    uSWAP_pop_level();
    EXPECT_EQ(uSWAP_level(), 0);
    EXPECT_TRUE(program_is(3, 0x41)) << "the caller's code";
    EXPECT_EQ(uLSIMPLE_find_line(40), -1);
    EXPECT_EQ(uNST_count(), 1);
    EXPECT_EQ(uNST_find("X"), 0);
    EXPECT_EQ(uSTR_next_free(), 40);
    EXPECT_EQ(uLSIMPLE_current_line(), 2);
    EXPECT_EQ(uFOR_gosub_top(), 1);
    EXPECT_TRUE(uEXCEP_state().on_err_set);
    EXPECT_EQ(uEXCEP_state().on_err_line, 3);
    EXPECT_EQ(basic_error_of([] { uSWAP_pop_level(); }), ERR_65_TOO_MANY_LEVELS) << "nothing below level 0";
}

TEST_F(Levels, TwentyLevelsAtMost) {
    make_pool(4 * POOL_DEFAULT_BYTES);
    for (int level = 0; level < SWAP_MAX_LEVELS - 1; ++level) {
        ASSERT_EQ(basic_error_of([] { uSWAP_push_level(); }), 0) << "push from level " << level;
    }
    EXPECT_EQ(uSWAP_level(), SWAP_MAX_LEVELS - 1);
    EXPECT_EQ(basic_error_of([] { uSWAP_push_level(); }), ERR_65_TOO_MANY_LEVELS);
    EXPECT_EQ(uSWAP_level(), SWAP_MAX_LEVELS - 1) << "the refused push changed nothing";
    for (int level = SWAP_MAX_LEVELS - 1; level > 0; --level) uSWAP_pop_level();
    EXPECT_EQ(uSWAP_level(), 0);
}

TEST_F(Levels, LevelsSwappedToDiskComeBackIntact) {
    make_pool(POOL_MIN_BYTES);
    // Each level fills most of its CODE table, so a third level cannot sit
    // beside two saved ones and the oldest goes to the swap file.
    const int64_t room = uTabAll_table_bytes(POOL_CODE);
    const int lines = static_cast<int>(room / 2 / 200);
    for (uint8_t tag : {uint8_t{0x51}, uint8_t{0x52}, uint8_t{0x53}}) {
        program(lines, tag, 199);
        ASSERT_EQ(basic_error_of([] { uSWAP_push_level(); }), 0) << "tag " << int(tag);
    }
    EXPECT_GT(uTabAll_levels_swapped(), 0) << "a level went to the swap file";
    EXPECT_GT(uTabAll_largest_swap_position(), 0);
    for (uint8_t tag : {uint8_t{0x53}, uint8_t{0x52}, uint8_t{0x51}}) {
        ASSERT_EQ(basic_error_of([] { uSWAP_pop_level(); }), 0) << "tag " << int(tag);
        EXPECT_TRUE(program_is(lines, tag)) << "level of tag " << int(tag);
    }
    EXPECT_EQ(uSWAP_level(), 0);
}

TEST_F(Levels, CountsMustFitTheTables) {
    make_pool();
    LevelTableCounts fine;
    EXPECT_TRUE(uSWAP_counts_fit(fine));
    struct Case {
        const char* why;
        void (*damage)(LevelTableCounts&);
    } cases[] = {
        {"workspace beyond CODE", [](LevelTableCounts& c) { c.workspace_top = static_cast<int32_t>(uTabAll_table_bytes(POOL_CODE)) + 1; }},
        {"more lines than LINES holds", [](LevelTableCounts& c) { c.line_entries = 1 << 24; }},
        {"current line past the table", [](LevelTableCounts& c) { c.current_line = 5; }},
        {"more names than NUMERIC holds", [](LevelTableCounts& c) { c.numeric_names = uNST_capacity() + 1; }},
        {"cells beyond the value-cell table", [](LevelTableCounts& c) { c.cells_used = 1 << 26; }},
        {"scalars above the cells in use", [](LevelTableCounts& c) { c.scalar_cells = c.cells_used + 1; }},
        {"string area beyond STRING DATA", [](LevelTableCounts& c) { c.string_next_free = 1 << 28; }},
        {"negative NPOOL use", [](LevelTableCounts& c) { c.npool_used = -1; }},
    };
    for (const auto& c : cases) {
        LevelTableCounts bad = fine;
        bad.cells_used = 10;
        bad.scalar_cells = 10;
        c.damage(bad);
        EXPECT_FALSE(uSWAP_counts_fit(bad)) << c.why;
    }
}


// A save file with variables carries the environment; one whose environment
// counts do not fit is refused as a whole.
TEST_F(Levels, SaveFileEnvironmentIsChecked) {
    make_pool();
    program(4, 0x61);
    ASSERT_GE(uNST_define("I", 1), 0);
    uLSIMPLE_set_current_line(2);
    uFOR_push_gosub();
    ExecutionEnvironment env;
    uENV_capture(&env);
    const size_t env_bytes = 2 + uENV_build_image(env).size();
    const std::vector<uint8_t> good = uSVLD_build_image(true);
    ASSERT_GT(good.size(), env_bytes);
    const size_t env_at = good.size() - env_bytes;
    EXPECT_EQ(load_be16(good.data() + env_at), env_bytes - 2) << "the environment closes the file";

    uFOR_reset();
    uLSIMPLE_set_current_line(-1);
    std::string name;
    ASSERT_EQ(uSVLD_load_image(good, 1, &name), 0);
    EXPECT_EQ(uFOR_gosub_top(), 1) << "the GOSUB stack came back";
    EXPECT_EQ(uLSIMPLE_current_line(), 2) << "and the position";

    struct Case {
        size_t offset;   // from the start of the image (after its length)
        uint32_t value;
        int width;
        const char* why;
    } cases[] = {
        {0, 40, 4, "GOSUB top above 22"},
        {4, 999, 4, "a GOSUB return past the line table"},
        {4 + 4 + 4, 21, 2, "FOR count above 20"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bad = good;
        uint8_t* p = bad.data() + env_at + 2 + c.offset;
        if (c.width == 4) store_be32(p, c.value);
        else store_be16(p, static_cast<uint16_t>(c.value));
        EXPECT_EQ(uSVLD_load_image(bad, 1, &name), 89) << c.why;
    }
}
