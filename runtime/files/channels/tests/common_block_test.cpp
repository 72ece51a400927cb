// The COMMON block handed to the program "cli" by the command loop: the tag, the
// place of the command text, the clearing of what the block held, the cut at
// the block's size.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pool_fixture.h"
#include "ublk.h"

using CommonBlock = PoolTest;

namespace {

std::string block_bytes(size_t n) {
    const uint8_t* p = uBLK_common();
    return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
}

}  // namespace

TEST_F(CommonBlock, CommandLineForCli) {
    make_pool();
    uBLK_init_common_size();
    struct Case {
        void (*fill)(const char*);
        const char* text;
        std::string expected;   // the block's first bytes
        const char* why;
    } cases[] = {
        {uBLK_common_cli_query, " help me", std::string("CLI.CM\0\0\0\0\0\0 help me\0", 21),
         "a \"?\" line: the tag as a 12-byte field, the text from byte 12"},
        {uBLK_common_cli_shell, "ls -l", std::string("CLI.CM\0ls -l\0", 13),
         "a \"!\" line: the tag and its zero byte, the text from byte 7"},
        {uBLK_common_cli_shell, "", std::string("CLI.CM\0\0", 8), "an empty command"},
    };
    for (const Case& c : cases) {
        std::memset(uBLK_common(), 'x', 512);   // what the block held before goes
        c.fill(c.text);
        EXPECT_EQ(block_bytes(c.expected.size()), c.expected) << c.why;
        EXPECT_EQ(block_bytes(512).find('x'), std::string::npos) << c.why;
        EXPECT_TRUE(uBLK_common_non_empty()) << c.why;
    }
    // A text longer than the block is cut at its end.
    const std::string long_text(600, 'y');
    uBLK_common_cli_shell(long_text.c_str());
    EXPECT_EQ(block_bytes(512), std::string("CLI.CM\0", 7) + std::string(505, 'y'));
}
