// Test support for the keyed file engine: a structure check of an index (every
// node within its key bounds, leaves chained in tree order, previous-leaf fields,
// the sentinel last, no block used twice, free chain apart from the tree) that
// also returns the entries in order; small helpers for files of a test.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bytes.h"
#include "kfe.h"

struct CheckedEntry {
    std::string key;     // key bytes (without the counter)
    int16_t counter = 0;
    uint32_t pointer = 0;
};

struct CheckResult {
    bool ok = false;
    std::string why;
    std::vector<CheckedEntry> entries;   // in order, the sentinel left out
    uint32_t leaves = 0, internal = 0, freed = 0, height = 0;
    uint32_t change_counter = 0;   // blocks freed and taken from the chain so far
};

class IndexChecker {
public:
    IndexChecker(int fd, int64_t base, bool reuse = false) : fd_(fd), base_(base), reuse_(reuse) {}

    CheckResult run() {
        CheckResult r;
        if (kfe_header_load(ix_, fd_, base_, reuse_) != 0) return fail(r, "header");
        cw_ = ix_.duplicates && ix_.block_size == 2048 ? 2 : 0;
        r.change_counter = ix_.change_counter;
        kl_ = ix_.entry_length - cw_ - 4;
        // The free chain.
        uint64_t head = ix_.chain_head;
        for (uint32_t k = 0; ix_.chain_in_force && head != 0; ++k) {
            if (k > ix_.block_limit()) return fail(r, "free chain loops");
            uint8_t rec[16] = {};
            if (kfe_pread(fd_, rec, sizeof rec, static_cast<int64_t>(head)) < 6) return fail(r, "free chain read");
            uint32_t b = 0;
            uint64_t prev = 0;
            if (kfe_chain_record(ix_, rec, &prev, &b) != 0) return fail(r, "free chain record form");
            if (kfe_block_position(ix_, b) != static_cast<int64_t>(head)) return fail(r, "free chain position");
            if (!used_.insert(b).second) return fail(r, "freed block twice");
            ++r.freed;
            head = prev;
        }
        std::vector<uint32_t> leaves;
        std::string why;
        if (!walk(ix_.root, nullptr, nullptr, 1, leaves, r, why)) return fail(r, why);
        // The chain of leaves follows the tree order.
        for (size_t i = 0; i < leaves.size(); ++i) {
            std::vector<uint8_t> buf(ix_.block_size);
            kfe_block_read(ix_, leaves[i], buf.data());
            KfeNodeView v{buf.data(), ix_.block_size, ix_.entry_length, ix_.marker24};
            const uint32_t want = i + 1 < leaves.size() ? leaves[i + 1] : KFE_LINK_LAST;
            if (v.link() != want) return fail(r, "leaf link of block " + std::to_string(leaves[i]));
            if (ix_.block_size == 2048 && i > 0 && v.previous() != leaves[i - 1])
                return fail(r, "previous leaf of block " + std::to_string(leaves[i]));
        }
        // Entries in order; the sentinel last.
        for (size_t i = 1; i < sorted_.size(); ++i) {
            const int c = compare(sorted_[i - 1], sorted_[i]);
            if (c > 0 || (c == 0 && !ix_.duplicates)) return fail(r, "entries out of order at " + std::to_string(i));
        }
        if (sorted_.empty() || !all_ff(sorted_.back())) return fail(r, "no sentinel at the end");
        for (size_t i = 0; i + 1 < sorted_.size(); ++i) {
            CheckedEntry e;
            e.key.assign(reinterpret_cast<const char*>(sorted_[i].data()), kl_);
            e.counter = cw_ ? load_be16s(sorted_[i].data() + kl_) : 0;
            e.pointer = load_be32(sorted_[i].data() + ix_.entry_length - 4);
            r.entries.push_back(e);
        }
        r.ok = true;
        return r;
    }

private:
    CheckResult& fail(CheckResult& r, const std::string& why) {
        r.ok = false;
        r.why = why;
        return r;
    }
    bool all_ff(const std::vector<uint8_t>& e) const {
        for (uint32_t i = 0; i < kl_; ++i)
            if (e[i] != 0xFF) return false;
        return true;
    }
    int compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
        const int c = std::memcmp(a.data(), b.data(), kl_);
        if (c != 0 || cw_ == 0) return c;
        const int16_t x = load_be16s(a.data() + kl_), y = load_be16s(b.data() + kl_);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // Keys of the subtree lie in (low, high]; a null bound is open.
    bool walk(uint32_t block, const std::vector<uint8_t>* low, const std::vector<uint8_t>* high, uint32_t depth,
              std::vector<uint32_t>& leaves, CheckResult& r, std::string& why) {
        if (depth > 24) return (why = "too deep"), false;
        if (!used_.insert(block).second) return (why = "block used twice: " + std::to_string(block)), false;
        std::vector<uint8_t> buf(ix_.block_size);
        if (kfe_block_read(ix_, block, buf.data()) != 0) return (why = "unreadable block"), false;
        KfeNodeView v{buf.data(), ix_.block_size, ix_.entry_length, ix_.marker24};
        const uint32_t n = v.count();
        if (n > v.physical_room() || n > ix_.max_entries) return (why = "count above the maximum"), false;
        std::vector<std::vector<uint8_t>> entries;
        for (uint32_t i = 1; i <= n; ++i) entries.emplace_back(v.entry(i), v.entry(i) + ix_.entry_length);
        // Bounds compare key bytes (equal keys may lie on both sides with duplicates).
        for (const auto& e : entries) {
            const int lc = low ? std::memcmp(e.data(), low->data(), kl_) : 1;
            const int hc = high ? std::memcmp(e.data(), high->data(), kl_) : -1;
            if (lc < 0 || (lc == 0 && !ix_.duplicates)) return (why = "key below its bound"), false;
            if (hc > 0 && v.leaf()) return (why = "key above its bound"), false;
        }
        if (depth > r.height) r.height = depth;
        if (v.leaf()) {
            ++r.leaves;
            leaves.push_back(block);
            for (auto& e : entries) sorted_.push_back(e);
            return true;
        }
        ++r.internal;
        if (n == 0) return (why = "empty internal node"), false;
        for (uint32_t i = 1; i <= n; ++i) {
            const std::vector<uint8_t>* lo = i == 1 ? low : &entries[i - 2];
            const std::vector<uint8_t>* hi = i == n ? high : &entries[i - 1];
            if (!walk(v.pointer(i), lo, hi, depth + 1, leaves, r, why)) return false;
        }
        return true;
    }

    int fd_;
    int64_t base_;
    bool reuse_;
    KfeIndex ix_;
    uint32_t cw_ = 0, kl_ = 0;
    std::set<uint32_t> used_;
    std::vector<std::vector<uint8_t>> sorted_;
};

// A fresh directory for the files of each test.
class KeyedTempDir : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelm-keyed-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string dir_;
};

inline std::string read_file(const std::string& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return out;
}

inline void write_file_bytes(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ssize_t w = ::write(fd, bytes.data(), bytes.size());
    (void)w;
    ::close(fd);
}
