// KeyedIndex and DirectArea: each operation runs the engine once under the
// record lock (when named), with the cursor and the node cache the object owns.
// Next and previous inside the leaf the cursor holds take no lock and no I/O.
// Calls kfe.
#include "keyedfile.h"

#include <cstring>

#include "bytes.h"

namespace {

// The lock around one operation, released whatever happens.
class OperationLock {
public:
    OperationLock(const std::string& name, int type, int64_t start, int32_t length) : type_(type) {
        if (!name.empty()) held_ = kfe_lock_take(type, name.data(), name.size(), start, length) == 0;
    }
    ~OperationLock() {
        if (held_) kfe_lock_release(type_);
    }
    OperationLock(const OperationLock&) = delete;
    OperationLock& operator=(const OperationLock&) = delete;

private:
    int type_;
    bool held_ = false;
};

}  // namespace

KeyedIndex::KeyedIndex(int fd, int64_t base, const KfeOptions& options)
    : fd_(fd), base_(base), options_(options), cursor_(KFE_CURSOR_WITH_NODE, 0), key_(256, 0) {
    map_.attach(fd);
}

void KeyedIndex::set_lock(const std::string& name, int type) {
    lock_name_ = name;
    lock_type_ = type;
}

void KeyedIndex::reset_cursor() { std::fill(cursor_.begin(), cursor_.end(), 0); }

bool kfe_cursor_step_in_leaf(int op, const uint8_t* c, size_t cursor_size, bool node_in_cursor) {
    if (op != KFE_NEXT && op != KFE_PREVIOUS) return false;
    if (!c || cursor_size < KFE_CURSOR_MIN) return false;
    if (load_le16(c + 12) != 3 || load_be16(c + 30) != KFE_CURSOR_DONE) return false;
    const int index = load_le16s(c + 6);
    const uint32_t bs = load_be16(c + 28);
    uint32_t count = 0;
    if (bs == 512) {
        count = load_be16(c + KFE_CURSOR_LEAF);
    } else {
        // A 2048-byte leaf is seen only while the node buffer in the cursor holds it.
        if (bs != 2048 || !node_in_cursor || cursor_size < KFE_CURSOR_WITH_NODE || load_le16(c + 26) != 1) return false;
        count = load_be16(c + KFE_CURSOR_NODE);
    }
    return op == KFE_NEXT ? static_cast<uint32_t>(index) + 1 <= count : index >= 2;
}

bool KeyedIndex::step_in_cursor(int op) const {
    return kfe_cursor_step_in_leaf(op, cursor_.data(), cursor_.size(), true);
}

KeyedAnswer KeyedIndex::run(int op, const std::string& key, uint64_t value) {
    KeyedAnswer out;
    KfeAccess a;
    a.op = op;
    a.fd = fd_;
    a.base = base_;
    std::fill(key_.begin(), key_.end(), 0);
    if (op != KFE_NEXT && op != KFE_PREVIOUS) std::memcpy(key_.data(), key.data(), key.size() < 256 ? key.size() : 256);
    a.key = key_.data();
    a.key_given = key.size() < 256 ? key.size() : 256;
    a.key_size = key_.size();
    a.cursor = cursor_.data();
    a.cursor_size = cursor_.size();
    a.node = cursor_.data() + KFE_CURSOR_NODE;
    a.node_in_cursor = true;
    a.value = value;
    a.options = options_;
    a.cache = &cache_;
    a.map = &map_;
    {
        const bool quiet = (op == KFE_NEXT || op == KFE_PREVIOUS) && step_in_cursor(op);
        static const std::string no_lock;
        OperationLock lock(quiet ? no_lock : lock_name_, lock_type_, base_, 512);
        out.value = kfe_keyed_access(a);
    }
    out.status = a.status;
    if (out.ok() && (op == KFE_FIND || op == KFE_NEXT || op == KFE_PREVIOUS)) {
        const size_t kl = load_le16(cursor_.data() + 2);
        out.key.assign(reinterpret_cast<const char*>(key_.data()), kl < key_.size() ? kl : key_.size());
    }
    return out;
}

KeyedAnswer KeyedIndex::find(const std::string& key) { return run(KFE_FIND, key, 0); }
KeyedAnswer KeyedIndex::add(const std::string& key, uint64_t value) { return run(KFE_ADD, key, value); }
KeyedAnswer KeyedIndex::remove(const std::string& key, uint64_t value) { return run(KFE_DELETE, key, value); }
KeyedAnswer KeyedIndex::next() { return run(KFE_NEXT, std::string(), 0); }
KeyedAnswer KeyedIndex::previous() { return run(KFE_PREVIOUS, std::string(), 0); }

KeyedAnswer KeyedIndex::first() {
    // The lowest possible key: the first entry is exact or the next greater one.
    KeyedAnswer a = find(std::string(256, '\0'));
    if (a.value < 0) a.value = -a.value;
    return a;
}

KeyedAnswer KeyedIndex::last() {
    // The sentinel, then the entry before it.
    KeyedAnswer a = find(std::string(256, '\xFF'));
    if (!a.ok()) return a;
    return previous();
}

int KeyedIndex::extend(uint32_t extent_size, int64_t new_size) {
    OperationLock lock(lock_name_, lock_type_, base_, 512);
    const int r = kfe_convert_header(fd_, base_, extent_size, new_size);
    cache_.clear();
    return r;
}

DirectArea::DirectArea(int fd, int64_t base, int32_t record_length, int layout, const KfeOptions& options)
    : fd_(fd), base_(base), length_(record_length), layout_(layout), options_(options) {
    map_.attach(fd);
}

void DirectArea::set_lock(const std::string& name, int type) {
    lock_name_ = name;
    lock_type_ = type;
}

int64_t DirectArea::allocate(int64_t highest_allowed, int* status, bool clear) {
    OperationLock lock(lock_name_, lock_type_, base_, 14);
    return kfe_record_allocate(fd_, length_, false, base_, highest_allowed, layout_, clear, options_.sorvex, status,
                               &map_);
}

int DirectArea::release(int64_t record, bool check) {
    OperationLock lock(lock_name_, lock_type_, base_, 14);
    return kfe_record_release(fd_, length_, false, base_, record, check, options_.b32, options_.sorvex, layout_);
}

int DirectArea::write(int64_t record, const std::string& data) {
    return kfe_record_write(fd_, base_, length_, record, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                            layout_);
}

std::string DirectArea::read(int64_t record) {
    std::string out(static_cast<size_t>(length_), '\0');
    bool short_read = false;
    const ssize_t n = kfe_record_read(fd_, base_, length_, record, reinterpret_cast<uint8_t*>(out.data()), out.size(),
                                      layout_, &short_read, &map_);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}
