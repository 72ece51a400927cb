// The save-file image as bytes in and bytes out: what the writer is given (key,
// name, environment section) lands where the reader finds it, the program key
// comes back from both header forms, and installing reports what is left to
// the caller (the environment to restore, string offsets of an old writer).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "pool_fixture.h"
#include "unitran.h"
#include "usvld.h"
#include "usvld_image.h"

namespace {

class SaveImageTest : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        for (const char* v : {"BBSECUREKEY", "BBINIT", "BBUSER"}) unset_env(v);
        make_translating_pool();
        for (const char* l : {"10 A$=\"SUM\"", "20 S=S+1", "30 PRINT A$;S"})
            ASSERT_EQ(UNITRAN_translate_text(l), 0) << l;
    }
    void TearDown() override {
        UNITRAN_set_mode_flags(0);
        PoolTest::TearDown();
    }
    static SaveImageInput input(bool with_variables) {
        SaveImageInput in;
        in.with_variables = with_variables;
        std::memcpy(in.key, "KEYTEXT-OF-20-CHARS!", 20);
        in.name = "progs:sub/PROG";
        if (with_variables) in.environment = {0, 3, 'e', 'n', 'v'};
        return in;
    }
};

}  // namespace

TEST_F(SaveImageTest, WhatTheWriterIsGivenTheReaderFinds) {
    struct Case {
        bool vars;
        int mode;
        bool environment;
        const char* why;
    } cases[] = {
        {true, 1, true, "variables loaded: the environment follows the string area"},
        {true, 0, false, "names only: nothing to restore"},
        {false, 1, false, "an image without variables has no environment"},
    };
    for (const Case& c : cases) {
        const SaveImageInput in = input(c.vars);
        const std::vector<uint8_t> img = uSVLD_image_build(in);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(img.data() + 64)), "PROG") << "directories cut off";
        SaveImagePlan plan;
        ASSERT_EQ(uSVLD_image_plan(img, plan), 0) << c.why;
        EXPECT_EQ(plan.with_vars, c.vars) << c.why;
        uSVLD_clear_program();
        SaveImageInstalled installed;
        ASSERT_EQ(uSVLD_image_install(img, plan, c.mode, &installed), 0) << c.why;
        EXPECT_FALSE(installed.old_string_offsets) << c.why;
        if (!c.environment) {
            EXPECT_EQ(installed.environment_at, std::string::npos) << c.why;
            continue;
        }
        ASSERT_LE(installed.environment_at + in.environment.size(), img.size()) << c.why;
        EXPECT_EQ(std::vector<uint8_t>(img.begin() + static_cast<long>(installed.environment_at), img.end()),
                  in.environment)
            << c.why;
    }
}

TEST_F(SaveImageTest, ProgramKeyInBothHeaderForms) {
    for (const char* securekey : {static_cast<const char*>(nullptr), "N"}) {
        if (securekey) set_env("BBSECUREKEY", securekey);
        else unset_env("BBSECUREKEY");
        const std::vector<uint8_t> img = uSVLD_image_build(input(false));
        SaveImagePlan plan;
        ASSERT_EQ(uSVLD_image_plan(img, plan), 0);
        EXPECT_EQ(plan.secure, securekey == nullptr);
        char text[21];
        ASSERT_TRUE(uSVLD_image_key(plan, text));
        EXPECT_STREQ(text, "KEYTEXT-OF-20-CHARS!") << (securekey ? "key at offset 8" : "tied key blocks A and B");
    }
}

TEST_F(SaveImageTest, StringOffsetsOfAnOldWriterAreReported) {
    std::vector<uint8_t> img = uSVLD_image_build(input(true));
    SaveImagePlan plan;
    ASSERT_EQ(uSVLD_image_plan(img, plan), 0);
    ASSERT_GE(plan.strs, 1u);
    ASSERT_GE(plan.strings_next_free, 2u);
    // A$'s entry: length 0 of a 1-byte block at offset 1, not a multiple of 4.
    uint8_t* entry = img.data() + plan.strs_at;
    store_be32(entry + 16, 0);
    store_be32(entry + 24, 1);
    store_be32(entry + 28, 1);
    ASSERT_EQ(uSVLD_image_plan(img, plan), 0);
    for (int mode : {1, 0}) {
        uSVLD_clear_program();
        SaveImageInstalled installed;
        ASSERT_EQ(uSVLD_image_install(img, plan, mode, &installed), 0);
        EXPECT_EQ(installed.old_string_offsets, mode == 1) << "only when the variables are loaded";
    }
}
