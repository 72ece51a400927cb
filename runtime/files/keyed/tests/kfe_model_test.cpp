// The index engine against an ordered map: 10^5 random adds, deletes, finds and
// walks per kind of index (both block sizes, plain and extended forms, BBREUSE,
// duplicates with and without counters), the file reopened between rounds, a
// second reader with its own node cache beside the writer, and the structure
// check after every round.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "kfe.h"
#include "kfe_check.h"
#include "keyedfile.h"

namespace {

struct Config {
    const char* name;
    char kind;
    int32_t key_length;
    int64_t blocks;
    uint32_t extent_size;   // 0: plain form
    bool reuse;
    bool last_key;
    int key_space;
};

// The model: entries in key order; equal keys in the engine's order (newest
// first, or with BBLASTKEY newest last), kept by a serial number.
class Model {
public:
    using Key = std::pair<std::string, int64_t>;
    using Map = std::map<Key, uint32_t>;
    Model(bool dups, bool last_key) : dups_(dups), last_key_(last_key) {}
    // The value the engine answers for an add.
    uint32_t add(const std::string& k, uint32_t v) {
        if (!dups_ && has(k)) return 0;
        const int64_t seq = last_key_ ? ++serial_ : -(++serial_);
        m_[{k, seq}] = v;
        seq_of_[v] = {k, seq};
        return v;
    }
    uint32_t remove(const std::string& k, uint32_t v) {
        if (!dups_) {
            auto it = lower(k);
            if (it == m_.end() || it->first.first != k) return 0;
            const uint32_t got = it->second;
            seq_of_.erase(got);
            m_.erase(it);
            return got;
        }
        auto s = seq_of_.find(v);
        if (s == seq_of_.end() || s->second.first != k) return 0;
        m_.erase(s->second);
        seq_of_.erase(s);
        return v;
    }
    Map::const_iterator lower(const std::string& k) const { return m_.lower_bound({k, INT64_MIN}); }
    bool has(const std::string& k) const {
        auto it = lower(k);
        return it != m_.end() && it->first.first == k;
    }
    // Some value stored with k (0 when none).
    uint32_t some_value(const std::string& k, unsigned pick) const {
        auto it = lower(k);
        uint32_t v = 0;
        for (unsigned i = 0; it != m_.end() && it->first.first == k && i <= pick % 4; ++it, ++i) v = it->second;
        return v;
    }
    const Map& map() const { return m_; }

private:
    bool dups_, last_key_;
    int64_t serial_ = 0;
    Map m_;
    std::map<uint32_t, Key> seq_of_;
};

class KeyedModel : public KeyedTempDir, public ::testing::WithParamInterface<Config> {};

std::string make_key(int n, int32_t length) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%07d", n);
    std::string k(digits);
    while (static_cast<int32_t>(k.size()) < length) k += static_cast<char>('a' + (n + static_cast<int>(k.size())) % 26);
    k.resize(static_cast<size_t>(length));
    return k;
}

}  // namespace

TEST_P(KeyedModel, EveryAnswerAgreesWithTheModel) {
    const Config& c = GetParam();
    const std::string path = dir_ + "/idx";
    KfeCreateArgs args;
    args.path = path;
    args.flags = O_RDWR | O_CREAT;
    args.mode = 0600;
    args.kind = c.kind;
    args.length = c.key_length;
    args.count = c.blocks;
    int fd = kfe_create(args);
    ASSERT_GE(fd, 0);
    if (c.extent_size) {
        ASSERT_EQ(kfe_convert_header(fd, 0, c.extent_size, -1), 0);
    }
    KfeOptions o;
    o.reuse = c.reuse;
    o.last_key = c.last_key;
    uint32_t bs = 0;
    kfe_index_header_pos(fd, 1, &bs);
    const bool dups = c.kind == 'J';
    const int32_t kl = c.key_length;   // the index's key length (J with 2048: the counter comes on top)
    Model model(dups, c.last_key);
    // KFE_MODEL_SEED runs the same test with other random operations.
    const char* seed = std::getenv("KFE_MODEL_SEED");
    std::mt19937 rnd((seed ? static_cast<unsigned>(std::atoi(seed)) : 20u) + static_cast<unsigned>(c.key_length));
    uint32_t serial = 1;
    const int rounds = 10, per_round = 10000;
    uint64_t walked = 0;
    uint32_t most_freed = 0, most_height = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        KeyedIndex ix(fd, 0, o);
        KeyedIndex reader(fd, 0, o);
        // Deletes outweigh adds in some rounds, so that leaves empty and are freed.
        const int add_share = round % 3 == 2 ? 25 : 55;
        for (int op = 0; op < per_round; ++op) {
            const int dice = static_cast<int>(rnd() % 100);
            const int number = static_cast<int>(rnd() % static_cast<unsigned>(c.key_space));
            const std::string k = make_key(number, kl);
            if (round % 3 == 2 && dice == 99) {
                // A run of neighbouring keys deleted: whole leaves empty.
                for (int j = number; j < number + 40 && j < c.key_space; ++j) {
                    const std::string kj = make_key(j, kl);
                    const uint32_t v = dups ? model.some_value(kj, 0) : 0;
                    const KeyedAnswer a = ix.remove(kj, v);
                    ASSERT_EQ(a.status, 0) << "delete " << kj;
                    ASSERT_EQ(a.value, model.remove(kj, v)) << "delete " << kj;
                }
                continue;
            }
            if (dice < add_share) {
                const uint32_t v = serial++;
                const KeyedAnswer a = ix.add(k, v);
                ASSERT_EQ(a.status, 0) << "add " << k;
                ASSERT_EQ(a.value, model.add(k, v)) << "add " << k;
            } else if (dice < 80) {
                uint32_t v = 0;
                if (dups) v = rnd() % 4 != 0 ? model.some_value(k, rnd()) : serial + 7;
                const KeyedAnswer a = ix.remove(k, v);
                ASSERT_EQ(a.status, 0) << "delete " << k;
                ASSERT_EQ(a.value, model.remove(k, v)) << "delete " << k;
            } else {
                KeyedIndex& who = dice < 88 ? reader : ix;
                auto at = model.lower(k);
                const auto end = model.map().end();
                const KeyedAnswer a = who.find(k);
                ASSERT_EQ(a.status, 0) << "find " << k;
                if (at == end) {
                    ASSERT_EQ(a.value, 0) << "find " << k << " past the last key";
                    ASSERT_EQ(a.key, std::string(static_cast<size_t>(kl), '\xFF'));
                } else {
                    const bool exact = at->first.first == k;
                    ASSERT_EQ(a.value, exact ? int64_t{at->second} : -int64_t{at->second}) << "find " << k;
                    ASSERT_EQ(a.key, at->first.first);
                }
                if (dice >= 92) {
                    // A walk from there, forward or back.
                    const bool forward = dice % 2 == 0;
                    const int steps = 1 + static_cast<int>(rnd() % 60);
                    for (int st = 0; st < steps; ++st) {
                        const KeyedAnswer w = forward ? who.next() : who.previous();
                        ++walked;
                        if (forward) {
                            if (at == end) {
                                ASSERT_EQ(w.status, KFE_NO_NEXT);
                                break;
                            }
                            ++at;
                            ASSERT_EQ(w.status, 0);
                            if (at == end) {
                                ASSERT_EQ(w.value, 0) << "the sentinel";
                                continue;
                            }
                        } else {
                            ASSERT_EQ(w.status, 0);
                            if (at == model.map().begin()) {
                                ASSERT_EQ(w.value, 0) << "before the first key";
                                break;
                            }
                            --at;
                        }
                        ASSERT_EQ(w.value, at->second) << (forward ? "next" : "previous") << " step " << st;
                        ASSERT_EQ(w.key, at->first.first);
                    }
                }
            }
        }
        IndexChecker check(fd, 0, c.reuse);
        const CheckResult r = check.run();
        ASSERT_TRUE(r.ok) << r.why;
        most_freed = std::max(most_freed, r.change_counter);
        most_height = std::max(most_height, r.height);
        ASSERT_EQ(r.entries.size(), model.map().size());
        size_t i = 0;
        for (const auto& [key, value] : model.map()) {
            ASSERT_EQ(r.entries[i].key, key.first) << i;
            ASSERT_EQ(r.entries[i].pointer, value) << i;
            ++i;
        }
        // The file is opened again for the next round.
        ::close(fd);
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
    }
    ::close(fd);
    EXPECT_GT(walked, 1000u);
    EXPECT_GE(most_height, 3u) << "internal nodes split too";
    if (c.extent_size || c.reuse) {
        EXPECT_GT(most_freed, 0u) << "emptied leaves were freed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, KeyedModel,
    ::testing::Values(Config{"plain512", 'I', 10, 4000, 0, false, false, 3000},
                      Config{"extended512", 'I', 10, 20, 8, false, false, 3000},
                      Config{"reuse512", 'I', 12, 2000, 0, true, false, 1500},
                      Config{"extended2048", 'I', 60, 70000, 64, false, false, 3000},
                      Config{"reuse2048", 'I', 60, 70000, 0, true, false, 3000},
                      Config{"dups2048", 'J', 90, 70000, 64, false, false, 400},
                      Config{"lastkey2048", 'J', 90, 70000, 64, false, true, 400},
                      Config{"dups512", 'J', 20, 20, 64, false, false, 300}),
    [](const ::testing::TestParamInfo<Config>& i) { return std::string(i.param.name); });
