// The keyed file engine against LMDB, Berkeley DB and GDBM on the same data in
// the same run: 10^6 records (20-byte keys, 100-byte records in a direct area)
// inserted in random order, read back by key in another random order after the
// files are opened again, and scanned in key order. Every store works without
// syncing to disk, one operation at a time (LMDB: one transaction each). Prints
// each figure, the ratios, and where our time goes.
#include <db.h>
#include <fcntl.h>
#include <gdbm.h>
#include <lmdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "keyedfile.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    const char* name;
    double insert = 0, read = 0, scan = 0;   // operations per second
    bool ordered_scan = true;
    bool failed = false;
};

double per_second(size_t n, Clock::time_point t0) {
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    return s > 0 ? static_cast<double>(n) / s : 0;
}

std::string key_of(uint64_t n) {
    // Spread keys over the key space (a mixed number), 20 digits.
    uint64_t x = n * 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    char k[32];
    std::snprintf(k, sizeof k, "%020llu", static_cast<unsigned long long>(x % 10000000000000000000ull));
    return std::string(k, 20);
}

std::string record_of(uint64_t n) {
    std::string r(100, '.');
    std::snprintf(r.data(), r.size(), "record %llu", static_cast<unsigned long long>(n));
    return r;
}

// ---- ours -----------------------------------------------------------------------------

Figures run_ours(const std::string& dir, const std::vector<uint32_t>& insert_order,
                 const std::vector<uint32_t>& read_order, double* syscall_ns, double* find_only,
                 double* cache_hit_rate) {
    Figures f{"kelm keyed files"};
    const std::string ipath = dir + "/ours.idx", dpath = dir + "/ours.dat";
    KfeOptions o;
    o.large_files = false;
    KfeCreateArgs a;
    a.path = ipath;
    a.flags = O_RDWR | O_CREAT | O_TRUNC;
    a.mode = 0600;
    a.kind = 'I';
    a.length = 20;
    a.count = 200000;   // 2048-byte blocks, 50000 in the primary area
    const int ifd = kfe_create(a);
    a.path = dpath;
    a.kind = 'D';
    a.length = 100;
    a.count = 0;
    const int dfd = kfe_create(a);
    if (ifd < 0 || dfd < 0) {
        f.failed = true;
        return f;
    }
    const int64_t allowed = static_cast<int64_t>(insert_order.size()) + 10;
    {
        KeyedIndex ix(ifd, 0, o);
        DirectArea d(dfd, 0, 100, 0, o);
        const auto t0 = Clock::now();
        for (uint32_t n : insert_order) {
            int status = 0;
            const int64_t r = d.allocate(allowed, &status);
            if (r < 0 || d.write(r, record_of(n)) != 0 || ix.add(key_of(n), static_cast<uint64_t>(r)).value != r) {
                f.failed = true;
                return f;
            }
        }
        f.insert = per_second(insert_order.size(), t0);
    }
    ::close(ifd);
    ::close(dfd);
    const int rfd = ::open(ipath.c_str(), O_RDWR | O_CLOEXEC), rdfd = ::open(dpath.c_str(), O_RDWR | O_CLOEXEC);
    KeyedIndex ix(rfd, 0, o);
    DirectArea d(rdfd, 0, 100, 0, o);
    auto t0 = Clock::now();
    for (uint32_t n : read_order) {
        const KeyedAnswer k = ix.find(key_of(n));
        if (k.value <= 0 || d.read(k.value).compare(0, 12, record_of(n), 0, 12) != 0) {
            f.failed = true;
            return f;
        }
    }
    f.read = per_second(read_order.size(), t0);
    *cache_hit_rate = static_cast<double>(ix.cache().hits) /
                      static_cast<double>(ix.cache().hits + ix.cache().misses + 1);
    t0 = Clock::now();
    for (uint32_t n : read_order)
        if (ix.find(key_of(n)).value <= 0) f.failed = true;
    *find_only = per_second(read_order.size(), t0);
    t0 = Clock::now();
    size_t seen = 0;
    std::string last;
    for (KeyedAnswer k = ix.first(); k.ok() && k.value > 0; k = ix.next()) {
        if (k.key < last || d.read(k.value).size() != 100) f.failed = true;
        last = k.key;
        ++seen;
    }
    f.scan = per_second(seen, t0);
    if (seen != read_order.size()) f.failed = true;
    // The price of one write of the kind an insert makes (a 2 KB pwrite into the
    // page cache, a block the file already has), measured here.
    uint8_t buf[2048];
    const int calls = 200000;
    for (int i = 0; i < 1000; ++i) kfe_pread(rfd, buf, sizeof buf, 2048 + int64_t{i} * 2048);
    t0 = Clock::now();
    for (int i = 0; i < calls; ++i) kfe_pwrite(rfd, buf, sizeof buf, 2048 + int64_t{i % 1000} * 2048 + 0);
    *syscall_ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / calls;
    ::close(rfd);
    ::close(rdfd);
    return f;
}

// ---- LMDB -------------------------------------------------------------------------------

Figures run_lmdb(const std::string& dir, const std::vector<uint32_t>& insert_order,
                 const std::vector<uint32_t>& read_order) {
    Figures f{"LMDB"};
    const std::string path = dir + "/lmdb";
    std::filesystem::create_directories(path);
    auto open_env = [&](MDB_env** env, MDB_dbi* dbi) {
        if (mdb_env_create(env) != 0) return false;
        mdb_env_set_mapsize(*env, size_t{4} << 30);
        if (mdb_env_open(*env, path.c_str(), MDB_NOSYNC | MDB_NOMETASYNC | MDB_NOTLS, 0600) != 0) return false;
        MDB_txn* t;
        if (mdb_txn_begin(*env, nullptr, 0, &t) != 0 || mdb_dbi_open(t, nullptr, 0, dbi) != 0) return false;
        return mdb_txn_commit(t) == 0;
    };
    MDB_env* env;
    MDB_dbi dbi;
    if (!open_env(&env, &dbi)) {
        f.failed = true;
        return f;
    }
    auto t0 = Clock::now();
    for (uint32_t n : insert_order) {
        std::string k = key_of(n), v = record_of(n);
        MDB_val key{k.size(), k.data()}, val{v.size(), v.data()};
        MDB_txn* t;
        if (mdb_txn_begin(env, nullptr, 0, &t) != 0 || mdb_put(t, dbi, &key, &val, MDB_NOOVERWRITE) != 0 ||
            mdb_txn_commit(t) != 0) {
            f.failed = true;
            return f;
        }
    }
    f.insert = per_second(insert_order.size(), t0);
    mdb_env_close(env);
    if (!open_env(&env, &dbi)) {
        f.failed = true;
        return f;
    }
    MDB_txn* rt;
    mdb_txn_begin(env, nullptr, MDB_RDONLY, &rt);
    mdb_txn_reset(rt);
    t0 = Clock::now();
    for (uint32_t n : read_order) {
        std::string k = key_of(n);
        MDB_val key{k.size(), k.data()}, val;
        mdb_txn_renew(rt);   // each read sees the latest commit, as ours do
        if (mdb_get(rt, dbi, &key, &val) != 0 || val.mv_size != 100) f.failed = true;
        mdb_txn_reset(rt);
    }
    f.read = per_second(read_order.size(), t0);
    mdb_txn_renew(rt);
    MDB_cursor* c;
    mdb_cursor_open(rt, dbi, &c);
    MDB_val key, val;
    size_t seen = 0;
    t0 = Clock::now();
    for (int r = mdb_cursor_get(c, &key, &val, MDB_FIRST); r == 0; r = mdb_cursor_get(c, &key, &val, MDB_NEXT)) ++seen;
    f.scan = per_second(seen, t0);
    mdb_cursor_close(c);
    mdb_txn_abort(rt);
    mdb_env_close(env);
    if (seen != read_order.size()) f.failed = true;
    return f;
}

// ---- Berkeley DB ---------------------------------------------------------------------------

Figures run_bdb(const std::string& dir, const std::vector<uint32_t>& insert_order,
                const std::vector<uint32_t>& read_order) {
    Figures f{"Berkeley DB (btree)"};
    const std::string path = dir + "/bdb.db";
    auto open_db = [&](DB** db, bool create) {
        if (db_create(db, nullptr, 0) != 0) return false;
        (*db)->set_cachesize(*db, 0, 256u << 20, 1);
        return (*db)->open(*db, nullptr, path.c_str(), nullptr, DB_BTREE, create ? DB_CREATE : 0, 0600) == 0;
    };
    DB* db;
    if (!open_db(&db, true)) {
        f.failed = true;
        return f;
    }
    auto t0 = Clock::now();
    for (uint32_t n : insert_order) {
        std::string k = key_of(n), v = record_of(n);
        DBT key{}, val{};
        key.data = k.data();
        key.size = static_cast<u_int32_t>(k.size());
        val.data = v.data();
        val.size = static_cast<u_int32_t>(v.size());
        if (db->put(db, nullptr, &key, &val, DB_NOOVERWRITE) != 0) f.failed = true;
    }
    f.insert = per_second(insert_order.size(), t0);
    db->close(db, 0);
    if (!open_db(&db, false)) {
        f.failed = true;
        return f;
    }
    t0 = Clock::now();
    for (uint32_t n : read_order) {
        std::string k = key_of(n);
        DBT key{}, val{};
        key.data = k.data();
        key.size = static_cast<u_int32_t>(k.size());
        if (db->get(db, nullptr, &key, &val, 0) != 0 || val.size != 100) f.failed = true;
    }
    f.read = per_second(read_order.size(), t0);
    DBC* c;
    db->cursor(db, nullptr, &c, 0);
    DBT key{}, val{};
    size_t seen = 0;
    t0 = Clock::now();
    while (c->get(c, &key, &val, DB_NEXT) == 0) ++seen;
    f.scan = per_second(seen, t0);
    c->close(c);
    db->close(db, 0);
    if (seen != read_order.size()) f.failed = true;
    return f;
}

// ---- GDBM ------------------------------------------------------------------------------------

Figures run_gdbm(const std::string& dir, const std::vector<uint32_t>& insert_order,
                 const std::vector<uint32_t>& read_order) {
    Figures f{"GDBM (hash)"};
    f.ordered_scan = false;
    const std::string path = dir + "/gdbm.db";
    GDBM_FILE db = gdbm_open(path.c_str(), 0, GDBM_NEWDB | GDBM_NOLOCK, 0600, nullptr);
    if (!db) {
        f.failed = true;
        return f;
    }
    int cache = 4096;
    gdbm_setopt(db, GDBM_SETCACHESIZE, &cache, sizeof cache);
    auto t0 = Clock::now();
    for (uint32_t n : insert_order) {
        std::string k = key_of(n), v = record_of(n);
        datum key{k.data(), static_cast<int>(k.size())}, val{v.data(), static_cast<int>(v.size())};
        if (gdbm_store(db, key, val, GDBM_INSERT) != 0) f.failed = true;
    }
    f.insert = per_second(insert_order.size(), t0);
    gdbm_close(db);
    db = gdbm_open(path.c_str(), 0, GDBM_READER | GDBM_NOLOCK, 0600, nullptr);
    if (!db) {
        f.failed = true;
        return f;
    }
    gdbm_setopt(db, GDBM_SETCACHESIZE, &cache, sizeof cache);
    t0 = Clock::now();
    for (uint32_t n : read_order) {
        std::string k = key_of(n);
        datum key{k.data(), static_cast<int>(k.size())};
        datum v = gdbm_fetch(db, key);
        if (!v.dptr || v.dsize != 100) f.failed = true;
        std::free(v.dptr);
    }
    f.read = per_second(read_order.size(), t0);
    size_t seen = 0;
    t0 = Clock::now();
    for (datum k = gdbm_firstkey(db); k.dptr;) {
        datum v = gdbm_fetch(db, k);
        std::free(v.dptr);
        datum next = gdbm_nextkey(db, k);
        std::free(k.dptr);
        k = next;
        ++seen;
    }
    f.scan = per_second(seen, t0);
    gdbm_close(db);
    if (seen != read_order.size()) f.failed = true;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    size_t n = 1000000;
    if (argc > 1) n = std::strtoul(argv[1], nullptr, 10);
    const char* base = std::getenv("KELMIPCDIR");
    char tmpl[512];
    std::snprintf(tmpl, sizeof tmpl, "%s/bench-keyed-XXXXXX", base && *base ? base : "/tmp");
    if (!::mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = tmpl;
    std::vector<uint32_t> insert_order(n), read_order(n);
    for (size_t i = 0; i < n; ++i) insert_order[i] = read_order[i] = static_cast<uint32_t>(i);
    std::mt19937_64 rnd(42);
    std::shuffle(insert_order.begin(), insert_order.end(), rnd);
    std::shuffle(read_order.begin(), read_order.end(), rnd);

    double syscall_ns = 0, find_only = 0, hit_rate = 0;
    std::vector<Figures> all;
    all.push_back(run_ours(dir, insert_order, read_order, &syscall_ns, &find_only, &hit_rate));
    all.push_back(run_lmdb(dir, insert_order, read_order));
    all.push_back(run_bdb(dir, insert_order, read_order));
    all.push_back(run_gdbm(dir, insert_order, read_order));

    std::printf("keyed files: %zu records, 20-byte keys, 100-byte records, random inserts, random reads after\n"
                "reopening, a scan in key order (GDBM: its own order); operations per second\n\n", n);
    std::printf("%-22s %12s %12s %12s\n", "", "inserts/s", "reads/s", "scan/s");
    for (const Figures& f : all)
        std::printf("%-22s %12.0f %12.0f %12.0f%s%s\n", f.name, f.insert, f.read, f.scan,
                    f.ordered_scan ? "" : "  (scan unordered)", f.failed ? "  FAILED" : "");
    const Figures& us = all[0];
    std::printf("\nratio ours / anchor:\n");
    for (size_t i = 1; i < all.size(); ++i)
        std::printf("%-22s %12.2f %12.2f %12.2f\n", all[i].name, us.insert / all[i].insert, us.read / all[i].read,
                    us.scan / all[i].scan);
    const double insert_ns = 1e9 / us.insert, read_ns = 1e9 / us.read, find_ns = 1e9 / find_only;
    std::printf("\nwhere our time goes: an insert makes three writes that reach the file (and every other\n"
                "process) at once: the direct area's header record, the record, the index leaf (a split adds a\n"
                "few); at %.0f ns a write here they take %.0f%% of the %.0f ns an insert takes, the rest is the\n"
                "descent and the copies of nodes. Berkeley DB without an environment keeps its changes in its own\n"
                "cache until it is closed and makes no system call per insert. A keyed read looks at the header and\n"
                "the nodes where they lie in the file's read-only view (internal nodes are also kept in the node\n"
                "cache: %.0f%% of node reads) and copies the record out: %.0f ns the find, %.0f ns the record, of\n"
                "%.0f ns, most of it the random leaf and record pages coming into the processor's caches (a node's\n"
                "lines are asked for at once before its search). The header's bytes are compared with those decoded\n"
                "last for every operation, because another process may have changed the index, and decoded again\n"
                "only when they differ; GDBM reads one bucket of its own cache.\n",
                syscall_ns, 3 * syscall_ns / insert_ns * 100, insert_ns, hit_rate * 100, find_ns, read_ns - find_ns,
                read_ns);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    bool failed = false;
    for (const Figures& f : all) failed = failed || f.failed;
    return failed ? 1 : 0;
}
