// Statement labels: ids from 2 that only grow, case-insensitive lookup, entry
// sizes, deletion and compaction, growth of the LABELS table, and the save-file
// records with the checks of the loader.
#include <string>
#include <vector>

#include "bytes.h"
#include "lbl.h"
#include "pool_fixture.h"

namespace {

class LabelTest : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        make_pool();
    }
};

}  // namespace

TEST_F(LabelTest, IdsNamesAndSizes) {
    EXPECT_EQ(lbl_define("START"), 2);
    EXPECT_EQ(lbl_define("LOOP"), 3);
    EXPECT_EQ(lbl_find("start"), 2);
    EXPECT_EQ(lbl_find("Loop"), 3);
    EXPECT_EQ(lbl_find("STAR"), -1);
    EXPECT_EQ(lbl_delete(2), 0);
    EXPECT_EQ(lbl_delete(2), 1);
    EXPECT_EQ(lbl_name(2), nullptr);
    lbl_compact();
    EXPECT_EQ(lbl_define("NEW"), 4) << "ids only grow";
    EXPECT_EQ(lbl_add("", -1), -2);
    std::string l64(64, 'L');
    int64_t before = lbl_used_size();
    lbl_define(l64.c_str());
    EXPECT_EQ(lbl_used_size() - before, 76) << "a 64-character name takes 76 bytes";
    EXPECT_EQ(lbl_add(std::string(65, 'X').c_str(), -1), -1) << "longer names are refused";
}

TEST_F(LabelTest, ListGrowsItsTable) {
    int64_t cap = lbl_capacity();
    for (int i = 0; i < 200; i++) {
        std::string n = "LABEL_NUMBER_" + std::to_string(i);
        ASSERT_EQ(lbl_define(n.c_str()), 2 + i);
    }
    EXPECT_GT(lbl_capacity(), cap);
    EXPECT_EQ(lbl_find("label_number_0"), 2);
    EXPECT_EQ(lbl_find("LABEL_NUMBER_199"), 201);
}

TEST_F(LabelTest, SaveRecordsAndLoadChecks) {
    lbl_define("AB");
    lbl_define("GONE");
    lbl_define("CDE");
    lbl_delete(3);
    std::vector<uint8_t> out;
    ASSERT_TRUE(lbl_save([&](const uint8_t* p, size_t n) {
        out.insert(out.end(), p, p + n);
        return true;
    }));
    // id 2, size 12, "AB" padded; id 4, size 12, "CDE"; -1.
    ASSERT_EQ(out.size(), 2 * (8 + 12) + 4u);
    EXPECT_EQ(load_be32(out.data()), 2u);
    EXPECT_EQ(load_be32(out.data() + 4), 12u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data() + 8)), "AB");
    EXPECT_EQ(load_be32(out.data() + 20), 4u);
    EXPECT_EQ(load_be32(out.data() + 40), 0xffffffffu);

    ASSERT_EQ(lbl_load(byte_reader(out)), 0);
    EXPECT_EQ(lbl_find("CDE"), 4);
    EXPECT_EQ(lbl_define("NEXT"), 5);

    struct Bad {
        size_t at;
        uint8_t value;
        const char* why;
    } bad[] = {
        {3, 1, "id 1 is no label id"},
        {7, 200, "size beyond any entry"},
        {7, 13, "size not a multiple of 4"},
        {8, 0, "empty name"},
        {23, 2, "the same id twice"},
    };
    for (const auto& b : bad) {
        std::vector<uint8_t> broken = out;
        broken[b.at] = b.value;
        EXPECT_EQ(lbl_load(byte_reader(broken)), 14) << b.why;
    }
    EXPECT_EQ(lbl_load(byte_reader(std::vector<uint8_t>(out.begin(), out.begin() + 10))), 14) << "short input";
}
