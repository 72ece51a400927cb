// The body's $SORT key types: bytes for texts and unsigned numbers, signed
// comparison for signed numbers, one more when descending.
#include <gtest/gtest.h>

#include "rpqrepd.h"

namespace {

TEST(QueryBody, SortKeyTypes) {
    struct Case {
        int type;
        char sign;
        bool descending;
        int expected;
    };
    const Case cases[] = {
        {17, 0, false, 0},   // text: byte order, names sharing a prefix sort too
        {17, 0, true, 1},    {16, 0, false, 0}, {19, 0, true, 1},
        {4, 0, false, 2},    // signed number
        {4, 0, true, 3},     {4, 'N', false, 0},   // unsigned number: byte order
        {4, 'N', true, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rpq::sort_key_type(c.type, c.sign, c.descending), c.expected) << c.type << " " << c.sign;
}

}  // namespace
