// The stored image of a program level's execution environment: round trip of
// every group, old formats with line numbers, and images whose counts, indices
// or length do not fit, which are refused without changing anything.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "bytes.h"
#include "uenv.h"

namespace {

// A level with something in every group.
ExecutionEnvironment sample() {
    ExecutionEnvironment e;
    e.gosub_top = 3;
    e.gosub[0] = 4;
    e.gosub[1] = 7;
    e.gosub[2] = 9;
    e.last_for_variable = 2;
    for (auto& f : e.for_table) f = ForStackEntry{};
    e.for_table[0] = {1, 1, 10, 1, 3, 5, 6, 6};
    e.for_table[2] = {2, -5, -1000000000000LL, -7, -12, 8, 0, 9};
    e.fn.line[0] = 3;
    e.fn.line[25] = 10;
    e.errors.on_err_set = true;
    e.errors.on_err_line = 2;
    e.errors.on_ikey_set = false;
    e.errors.on_ikey_line = -1;
    e.errors.err_value = 13;
    e.errors.error_line = 4;
    e.data_line = 10;
    e.data_item = 2;
    std::memcpy(e.specials, " /,.", 4);
    e.timed_input_left = 50;
    e.channel = 3;
    e.current_line = 6;
    e.resume_line = 7;
    e.history[0] = 1;
    e.history[1] = 2;
    e.history[2] = 3;
    e.history[3] = -1;
    return e;
}

EnvImageLimits limits(int32_t lines = 12, int32_t variables = 5) {
    EnvImageLimits l;
    l.line_count = lines;
    l.variable_count = variables;
    // Old images: line number n*10 is index n.
    l.find_line = [lines](int32_t number) { return number % 10 == 0 && number / 10 <= lines ? number / 10 : -1; };
    return l;
}

void expect_same(const ExecutionEnvironment& a, const ExecutionEnvironment& b) {
    EXPECT_EQ(a.gosub_top, b.gosub_top);
    for (int i = 0; i < a.gosub_top; ++i) EXPECT_EQ(a.gosub[i], b.gosub[i]) << "gosub " << i;
    EXPECT_EQ(a.last_for_variable, b.last_for_variable);
    for (int i = 0; i < FOR_TABLE_SIZE; ++i) {
        const ForStackEntry &x = a.for_table[i], &y = b.for_table[i];
        EXPECT_EQ(x.variable, y.variable) << "for " << i;
        if (x.variable == -1) continue;
        EXPECT_EQ(x.start, y.start);
        EXPECT_EQ(x.limit, y.limit);
        EXPECT_EQ(x.step, y.step);
        EXPECT_EQ(x.value, y.value);
        EXPECT_EQ(x.for_line, y.for_line);
        EXPECT_EQ(x.next_line, y.next_line);
        EXPECT_EQ(x.body_line, y.body_line);
    }
    for (int i = 0; i < 26; ++i) EXPECT_EQ(a.fn.line[i], b.fn.line[i]) << "fn " << i;
    EXPECT_EQ(a.errors.on_err_set, b.errors.on_err_set);
    EXPECT_EQ(a.errors.on_err_line, b.errors.on_err_line);
    EXPECT_EQ(a.errors.on_ikey_set, b.errors.on_ikey_set);
    EXPECT_EQ(a.errors.err_value, b.errors.err_value);
    EXPECT_EQ(a.data_line, b.data_line);
    EXPECT_EQ(a.data_item, b.data_item);
    EXPECT_EQ(0, std::memcmp(a.specials, b.specials, 4));
    EXPECT_EQ(a.timed_input_left, b.timed_input_left);
    EXPECT_EQ(a.channel, b.channel);
    EXPECT_EQ(a.current_line, b.current_line);
    EXPECT_EQ(a.resume_line, b.resume_line);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.history[i], b.history[i]);
}

// Offsets of the groups in an image of sample().
constexpr size_t GOSUB_TOP = 0;
constexpr size_t FOR_COUNT = 4 + 3 * 4 + 4;   // after the GOSUB group and the FOR variable
constexpr size_t FOR_FIRST = FOR_COUNT + 2;

}  // namespace

TEST(EnvImage, RoundTripKeepsEveryGroup) {
    ExecutionEnvironment e = sample();
    std::vector<uint8_t> img = uENV_build_image(e);
    // 4 + 3*4 | 4 + 2 + 3*48 | 104 | 24 | 4 | 16 | 4 | 20
    EXPECT_EQ(img.size(), size_t{16 + 150 + 104 + 24 + 4 + 16 + 4 + 20});
    EXPECT_EQ(load_be16(img.data() + FOR_COUNT), 3) << "count runs to the last entry in use";
    // Values in FOR entries: low word, then high word.
    const uint8_t* limit = img.data() + FOR_FIRST + 2 * 48 + 12;
    EXPECT_EQ(load_be32(limit), static_cast<uint32_t>(-1000000000000LL & 0xFFFFFFFF));
    EXPECT_EQ(load_be32(limit + 4), static_cast<uint32_t>((-1000000000000LL) >> 32));

    ExecutionEnvironment back;
    ASSERT_EQ(uENV_parse_image(img.data(), img.size(), ENV_VERSION_CURRENT, limits(), &back), 0);
    expect_same(e, back);
}

TEST(EnvImage, ShortImageEndsAfterTheCurrentLine) {
    ExecutionEnvironment e = sample();
    std::vector<uint8_t> img = uENV_build_image(e);
    img.resize(img.size() - 20);   // written without the resume line and the jump history
    ExecutionEnvironment back;
    ASSERT_EQ(uENV_parse_image(img.data(), img.size(), ENV_VERSION_CURRENT, limits(), &back), 0);
    EXPECT_EQ(back.current_line, 6);
    EXPECT_EQ(back.resume_line, 0);
    EXPECT_EQ(back.history[0], -1);
}

TEST(EnvImage, BadImagesAreRefusedAndChangeNothing) {
    struct Case {
        const char* why;
        std::function<void(std::vector<uint8_t>&)> damage;
        EnvImageLimits lim;
    } cases[] = {
        {"GOSUB top above the stack depth", [](auto& b) { store_be32(b.data() + GOSUB_TOP, 23); }, limits()},
        {"negative GOSUB top", [](auto& b) { store_be32(b.data() + GOSUB_TOP, 0xFFFFFFFF); }, limits()},
        {"GOSUB return past the line table", [](auto& b) { store_be32(b.data() + 4, 13); }, limits()},
        {"FOR count above the table", [](auto& b) { store_be16(b.data() + FOR_COUNT, 21); }, limits()},
        {"FOR count past the end of the image", [](auto& b) { store_be16(b.data() + FOR_COUNT, 20); }, limits()},
        {"FOR variable not a numeric name", [](auto& b) { store_be32(b.data() + FOR_FIRST, 5); }, limits()},
        {"FOR step 0", [](auto& b) { std::memset(b.data() + FOR_FIRST + 20, 0, 8); }, limits()},
        {"FOR line past the line table", [](auto& b) { store_be32(b.data() + FOR_FIRST + 36, 99); }, limits()},
        {"FN line past the line table", [](auto& b) { store_be32(b.data() + FOR_FIRST + 144, 40); }, limits()},
        {"a table of fewer lines than the image names", [](auto&) {}, limits(8)},
        {"truncated inside the FOR table", [](auto& b) { b.resize(FOR_FIRST + 60); }, limits()},
        {"truncated before the current line", [](auto& b) { b.resize(b.size() - 22); }, limits()},
        {"empty", [](auto& b) { b.clear(); }, limits()},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> img = uENV_build_image(sample());
        c.damage(img);
        ExecutionEnvironment before;
        before.current_line = 77;
        ExecutionEnvironment env = before;
        EXPECT_EQ(uENV_parse_image(img.data(), img.size(), ENV_VERSION_CURRENT, c.lim, &env), ENV_ERROR_BAD_IMAGE)
            << c.why;
        EXPECT_EQ(env.current_line, 77) << c.why << ": nothing taken from a refused image";
    }
}

// Images of the releases with 2-byte line numbers, built by hand.
namespace {
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u16(uint32_t v) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& u32(uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    Bytes& zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
};

// Groups 3 to 7 of an old image: FN (26 line numbers), handlers, DATA, the rest.
void old_tail(Bytes& x) {
    x.u16(30);                  // FN A: line 30
    for (int i = 1; i < 26; ++i) x.u16(0);
    x.u32(1).u16(500);          // ON ERR set, line 500
    x.u32(0).u16(0);            // no ON IKEY
    x.u16(100).u32(1);          // DATA line 100, item 1
    x.zeros(4);                 // specials
    x.u32(0xFFFF).u32(0).u32(0).u16(0);   // time left, channel, error word, error line
    x.u32(3);                   // current line
}
}  // namespace

TEST(EnvImage, OldFormatsTurnLineNumbersIntoIndices) {
    EnvImageLimits lim = limits(60);

    Bytes v85;   // 7782..7785: counted FOR entries of 48 bytes
    v85.u32(2).u16(40).u16(123);            // two GOSUB returns, the second to a missing line
    v85.u32(1).u16(1);                      // most recent FOR variable, one FOR entry
    v85.u32(1);                             // variable
    for (NumericValue v : {NumericValue{1}, NumericValue{10}, NumericValue{1}, NumericValue{4}}) {
        v85.u32(static_cast<uint32_t>(v)).u32(0);
    }
    v85.u16(20).u16(0).zeros(4).u32(3);     // FOR line 20, no NEXT yet, body index 3
    old_tail(v85);
    ExecutionEnvironment e;
    ASSERT_EQ(uENV_parse_image(v85.b.data(), v85.b.size(), 7785, lim, &e), 0);
    EXPECT_EQ(e.gosub_top, 2);
    EXPECT_EQ(e.gosub[0], 4);
    EXPECT_EQ(e.gosub[1], -1) << "a line number that no longer exists reads back as -1";
    EXPECT_EQ(e.for_table[0].variable, 1);
    EXPECT_EQ(e.for_table[0].limit, 10);
    EXPECT_EQ(e.for_table[0].for_line, 2);
    EXPECT_EQ(e.for_table[0].next_line, 0);
    EXPECT_EQ(e.for_table[0].body_line, 3);
    EXPECT_EQ(e.for_table[1].variable, -1);
    EXPECT_EQ(e.fn.line[0], 3);
    EXPECT_TRUE(e.errors.on_err_set);
    EXPECT_EQ(e.errors.on_err_line, 50) << "ON ERR line 500 becomes its index";
    EXPECT_EQ(e.data_line, 10);
    EXPECT_EQ(e.current_line, 3);

    Bytes v81;   // up to 7781: 20 GOSUB slots, always 8 FOR entries of 32 bytes
    v81.u32(1).u16(60);
    for (int i = 1; i < 20; ++i) v81.u16(0);
    v81.u32(0xFFFFFFFF);
    v81.u32(2).u32(5).u32(static_cast<uint32_t>(-5)).u32(static_cast<uint32_t>(-1)).u32(5);
    v81.u16(10).u16(20).zeros(4).u32(2);
    for (int i = 1; i < 8; ++i) v81.u32(0xFFFFFFFF).zeros(28);
    old_tail(v81);
    ExecutionEnvironment f;
    ASSERT_EQ(uENV_parse_image(v81.b.data(), v81.b.size(), 7781, lim, &f), 0);
    EXPECT_EQ(f.gosub_top, 1);
    EXPECT_EQ(f.gosub[0], 6);
    EXPECT_EQ(f.for_table[0].limit, -5) << "4-byte values of the 32-bit releases are signed";
    EXPECT_EQ(f.for_table[0].step, -1);
    EXPECT_EQ(f.for_table[0].next_line, 2);
    EXPECT_EQ(f.current_line, 3);

    // The same image with a GOSUB top above the 20 slots of that release.
    store_be32(v81.b.data(), 21);
    EXPECT_EQ(uENV_parse_image(v81.b.data(), v81.b.size(), 7781, lim, &f), ENV_ERROR_BAD_IMAGE);
}

TEST(EnvImage, SectionLengthMustFitTheFile) {
    std::vector<uint8_t> img = uENV_build_image(sample());
    std::vector<uint8_t> section(2);
    store_be16(section.data(), static_cast<uint16_t>(img.size()));
    section.insert(section.end(), img.begin(), img.end());
    size_t used = 0;
    // One byte short of the length the section claims.
    EXPECT_EQ(uENV_load_image(section.data(), section.size() - 1, ENV_VERSION_CURRENT, &used), ENV_ERROR_BAD_IMAGE);
    EXPECT_EQ(uENV_load_image(section.data(), 1, ENV_VERSION_CURRENT, &used), ENV_ERROR_BAD_IMAGE);
    EXPECT_EQ(used, 0u);
}
