// The stand-in's component half: the control area, its heap and records, the
// named objects, and the server's side of each hand-over.
#include "plx_component.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "pxipc.h"

namespace plx {

namespace {

void le32(unsigned char* p, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<unsigned char>(u);
    p[1] = static_cast<unsigned char>(u >> 8);
    p[2] = static_cast<unsigned char>(u >> 16);
    p[3] = static_cast<unsigned char>(u >> 24);
}

int32_t rd32(const unsigned char* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void lock(plat::Handle h) { plat::wait_one(h, -1); }
void unlock(plat::Handle h) { plat::mutex_release(h); }

}  // namespace

int32_t ComponentServer::get(int32_t at) const { return rd32(base_ + at); }
void ComponentServer::put(int32_t at, int32_t value) { le32(base_ + at, value); }

std::string ComponentServer::name(const char* pattern, int32_t a, int b) const {
    char text[128];
    if (b >= 0)
        std::snprintf(text, sizeof text, pattern, a, b);
    else if (a >= 0)
        std::snprintf(text, sizeof text, pattern, a);
    else
        std::snprintf(text, sizeof text, "%s", pattern);
    std::string n = text;
    if (!proj_.empty()) n += "_" + proj_;
    return n;
}

int32_t ComponentServer::static_alloc(int size) {
    const int32_t at = static_top_;
    static_top_ += (size + 7) / 8 * 8;
    return at;
}

int32_t ComponentServer::text(const std::string& s) {
    const int32_t at = static_alloc(static_cast<int>(s.size()) + 1);
    std::memcpy(base_ + at, s.c_str(), s.size() + 1);
    return at;
}

int32_t ComponentServer::item_name(const std::string& s) {
    const int32_t at = names_top_;
    unsigned char len[2] = {static_cast<unsigned char>(s.size()), static_cast<unsigned char>(s.size() >> 8)};
    if (::pwrite(names_fd_, len, 2, at) != 2 ||
        ::pwrite(names_fd_, s.data(), s.size(), at + 2) != static_cast<ssize_t>(s.size()))
        return 0;
    names_top_ += static_cast<int32_t>(s.size()) + 2;
    return at;
}

int32_t ComponentServer::descriptor(const AreaItem& item) {
    const int32_t d = static_alloc(12);
    put(d + 4, item_name(item.name));
    base_[d + 8] = static_cast<unsigned char>(item.type);
    base_[d + 9] = static_cast<unsigned char>(item.scale);
    base_[d + 10] = static_cast<unsigned char>(item.length & 0xff);
    base_[d + 11] = static_cast<unsigned char>((item.length >> 8) & 0xff);
    return d;
}

ComponentServer::ComponentServer(const std::string& proj, const std::string& temp_dir,
                                 const std::vector<AreaService>& services, size_t size,
                                 const std::vector<AreaContext>& contexts)
    : proj_(proj), temp_dir_(temp_dir), size_(size) {
    // The key, formed from the same text as the component's.
    if (proj_.empty()) {
        key_ = 696969;
    } else {
        const std::string path = temp_dir_ + proj_ + ".lck";
        uint32_t k = 0, p = 1;
        for (char c : path) {
            k += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c))) * p;
            p *= 37u;
        }
        k += 67u;
        key_ = static_cast<int>(k) == -1 ? 696969 : static_cast<int>(k);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    shmid_ = px::shmget(key_, size_, px::PX_IPC_CREAT | 0666);
    if (shmid_ == -1) return;
    void* at = px::shmat(shmid_, nullptr, 0);
    if (!at || at == reinterpret_cast<void*>(-1)) return;
    base_ = static_cast<unsigned char*>(at);
    std::memset(base_, 0, size_);
    names_path_ = temp_dir_ + "plxnames" + (proj_.empty() ? std::string() : "_" + proj_);
    names_fd_ = ::open(names_path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::snprintf(reinterpret_cast<char*>(base_ + 20), 128, "%s", names_path_.c_str());
    put(152, static_cast<int32_t>(std::time(nullptr)));
    static_top_ = 168;

    // One server with every service.
    server_ = static_alloc(72);
    put(4, server_);
    put(server_ + 4, text("SRV"));
    int32_t prev_service = 0;
    for (const AreaService& s : services) {
        const int32_t rec = static_alloc(20);
        put(rec + 4, server_);
        put(rec + 8, text(s.name));
        int32_t prev = 0;
        for (const AreaItem& item : s.parameters) {
            const int32_t node = static_alloc(28);
            put(node + 12, 1);
            put(node + 20, descriptor(item));
            put(node + 24, item.direction);
            if (prev)
                put(prev, node);
            else
                put(rec + 12, node);
            prev = node;
        }
        prev = 0;
        for (const AreaItem& item : s.columns) {
            const int32_t d = descriptor(item);
            if (prev)
                put(prev, d);
            else
                put(rec + 16, d);
            prev = d;
        }
        if (prev_service)
            put(prev_service, rec);
        else
            put(server_ + 20, rec);
        prev_service = rec;
        services_.emplace_back(s.name, rec);
    }
    // Context descriptions, each also an entry of the server.
    int32_t prev_desc = 0, prev_entry = 0;
    for (const AreaContext& ctx : contexts) {
        const int32_t desc = static_alloc(12);
        put(desc + 4, text(ctx.name));
        int32_t prev = 0;
        for (const AreaItem& item : ctx.items) {
            const int32_t d = descriptor(item);
            if (prev)
                put(prev, d);
            else
                put(desc + 8, d);
            prev = d;
        }
        if (prev_desc)
            put(prev_desc, desc);
        else
            put(156, desc);
        prev_desc = desc;
        const int32_t entry = static_alloc(8);
        put(entry + 4, desc);
        if (prev_entry)
            put(prev_entry, entry);
        else
            put(server_ + 64, entry);
        prev_entry = entry;
    }
    // The heap: an anchor block in use, then one free block to the end.
    heap_ = (static_top_ + 4095) / 4096 * 4096;
    put(16, heap_);
    const int32_t free_at = heap_ + 24;
    put(heap_, 8);
    put(heap_ + 4, free_at);
    put(heap_ + 8, free_at);
    const int32_t free_size = (static_cast<int32_t>(size_) - free_at - 16) / 8 * 8;
    put(free_at, -free_size);
    put(free_at + 4, heap_);
    put(free_at + 8, heap_);

    for (const char* n : {"lck_instances", "lck_contexts", "lck_shmem"}) {
        const plat::Handle h = plat::mutex_create(name(n).c_str(), nullptr);
        objects_.push_back(h);
        if (std::strcmp(n, "lck_shmem") == 0) shmem_ = h;
        if (std::strcmp(n, "lck_instances") == 0) instances_ = h;
    }
}

ComponentServer::~ComponentServer() {
    join();
    for (const Instance& i : instances_list_)
        for (plat::Handle h : {i.wake, i.finished, i.status, i.exit1, i.exit2})
            if (h) plat::close_handle(h);
    for (plat::Handle h : objects_)
        if (h) plat::close_handle(h);
    if (base_) px::shmdt(base_);
    if (shmid_ != -1) px::shmctl(shmid_, px::PX_IPC_RMID, nullptr);
    if (names_fd_ >= 0) ::close(names_fd_);
}

void ComponentServer::remove_lock(const char* base) {
    const plat::Handle h = std::strcmp(base, "lck_instances") == 0 ? instances_
                           : std::strcmp(base, "lck_shmem") == 0   ? shmem_
                                                                   : objects_[1];
    for (plat::Handle& o : objects_)
        if (o == h) o = 0;
    plat::close_handle(h);
}

void ComponentServer::remove_events(int32_t instance) {
    for (Instance& i : instances_list_) {
        if (i.offset != instance) continue;
        plat::close_handle(i.wake);
        plat::close_handle(i.finished);
        i.wake = i.finished = 0;
    }
}

int32_t ComponentServer::start_component(const std::function<int()>& spawn) {
    // The lock is recursive: add_instance takes it once more.
    lock(instances_);
    const int pid = spawn();
    const int32_t in = pid > 0 ? add_instance(pid) : 0;
    unlock(instances_);
    return in;
}

int32_t ComponentServer::add_instance(int pid) {
    lock(instances_);
    const int32_t in = static_alloc(120);
    put(in + 4, server_);
    put(in + 12, static_cast<int32_t>(::getpid()));
    put(in + 16, pid);
    put(in + 20, 2);
    put(in + 112, in);
    put(in, get(server_ + 28));
    put(server_ + 28, in);
    unlock(instances_);
    char hex[32];
    std::snprintf(hex, sizeof hex, "KZA_WakeUpSlave_%x", static_cast<unsigned>(in));
    Instance i{in, 0, 0, 0, 0, 0};
    i.wake = plat::event_create(name(hex).c_str(), false, false, nullptr);
    std::snprintf(hex, sizeof hex, "KZA_Slave_%x", static_cast<unsigned>(in));
    i.finished = plat::event_create(name(hex).c_str(), false, false, nullptr);
    i.status = plat::mutex_create(name("lck_status_%d", in).c_str(), nullptr);
    i.exit1 = plat::mutex_create(name("lck_exit_%d_%d", in, 1).c_str(), nullptr);
    i.exit2 = plat::mutex_create(name("lck_exit_%d_%d", in, 2).c_str(), nullptr);
    instances_list_.push_back(i);
    return in;
}

int32_t ComponentServer::alloc(int size) {
    const int32_t want = (size + 7) / 8 * 8;
    lock(shmem_);
    int32_t b = heap_, found = 0;
    do {
        const int32_t s = get(b);
        if (s < 0 && -s >= want) {
            if (-s - want < 32) {
                put(b, -s);
            } else {
                const int32_t nb = b + 16 + want, next = get(b + 4);
                put(nb, -(-s - want - 16));
                put(nb + 4, next);
                put(nb + 8, b);
                put(next + 8, nb);
                put(b + 4, nb);
                put(b, want);
            }
            found = b + 16;
            break;
        }
        b = get(b + 4);
    } while (b != heap_);
    unlock(shmem_);
    if (found) std::memset(base_ + found, 0, static_cast<size_t>(get(found - 16)));
    return found;
}

void ComponentServer::free_block(int32_t data) {
    if (!data) return;
    lock(shmem_);
    const int32_t b = data - 16;
    int32_t s = get(b);
    if (s > 0) {
        put(b, -s);
        const int32_t next = get(b + 4);
        if (next != heap_ && get(next) < 0) {
            s = s + -get(next) + 16;
            put(b, -s);
            put(b + 4, get(next + 4));
            put(get(next + 4) + 8, b);
        }
        const int32_t prev = get(b + 8);
        if (b != heap_ && get(prev) < 0) {
            put(prev, -(-get(prev) + s + 16));
            put(prev + 4, get(b + 4));
            put(get(b + 4) + 8, prev);
        }
    }
    unlock(shmem_);
}

std::string ComponentServer::heap_problem() const {
    int64_t total = 0;
    int32_t b = heap_;
    bool prev_free = false;
    for (int steps = 0; steps < 1000000; ++steps) {
        if (b < heap_ || b + 16 > static_cast<int32_t>(size_)) return "block outside the heap at " + std::to_string(b);
        const int32_t s = get(b);
        const int32_t len = s < 0 ? -s : s;
        if (len % 8) return "size not a multiple of 8 at " + std::to_string(b);
        const int32_t next = get(b + 4);
        if (get(next + 8) != b) return "links disagree at " + std::to_string(b);
        if (s < 0 && prev_free && b != heap_) return "two free neighbours at " + std::to_string(b);
        prev_free = s < 0;
        total += len + 16;
        b = next;
        if (b == heap_) {
            const int64_t expect = static_cast<int64_t>(size_) - heap_;
            if (expect - total < 0 || expect - total >= 8 + 16)
                return "sizes add up to " + std::to_string(total) + " of " + std::to_string(expect);
            return "";
        }
    }
    return "the list does not end";
}

int ComponentServer::blocks_in_use() const {
    int n = 0;
    int32_t b = get(heap_ + 4);
    while (b != heap_) {
        if (get(b) > 0) ++n;
        b = get(b + 4);
    }
    return n;
}

void ComponentServer::run(int32_t instance, std::function<void(InstanceDriver&)> script) {
    threads_.emplace_back([this, instance, script] {
        InstanceDriver d;
        d.server_ = this;
        d.instance_ = instance;
        const Instance* in = nullptr;
        for (const Instance& i : instances_list_)
            if (i.offset == instance) in = &i;
        lock(in->exit1);
        d.baton_ = 1;
        put(instance + 52, 1);
        put(instance + 20, 2);
        script(d);
        unlock(d.baton_ == 1 ? in->exit1 : in->exit2);
        std::lock_guard<std::mutex> hold(problems_lock_);
        problems_ += d.field_problems();
    });
}

std::string ComponentServer::field_problems() const {
    std::lock_guard<std::mutex> hold(problems_lock_);
    return problems_;
}

void ComponentServer::join() {
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

namespace {
const int kServerFields[8] = {0, 4, 8, 12, 16, 52, 112, 116};
}  // namespace

void InstanceDriver::remember_fields() {
    for (int i = 0; i < 8; ++i) kept_[i] = get(kServerFields[i]);
}

void InstanceDriver::check_fields() {
    for (int i = 0; i < 8; ++i)
        if (get(kServerFields[i]) != kept_[i])
            problems_ += "field " + std::to_string(kServerFields[i]) + " changed to " +
                         std::to_string(get(kServerFields[i])) + "; ";
}

void InstanceDriver::put(int field, int32_t value) {
    server_->put(instance_ + field, value);
    remember_fields();
}
int32_t InstanceDriver::get(int field) const { return server_->get(instance_ + field); }

void InstanceDriver::publish(const std::string& service, const std::string& inputs, int client) {
    int32_t block = 0;
    if (!inputs.empty()) {
        block = server_->alloc(static_cast<int>(inputs.size()) + 8);
        server_->put(block, static_cast<int32_t>(inputs.size()));
        server_->put(block + 4, block + 8);
        std::memcpy(server_->base() + block + 8, inputs.data(), inputs.size());
    }
    int32_t rec = 0;
    for (const auto& [n, r] : server_->services_)
        if (n == service) rec = r;
    put(24, block);
    put(8, rec);
    put(116, client);
    put(28, 0);
    put(36, 0);
    put(20, 1);
    for (const auto& i : server_->instances_list_)
        if (i.offset == instance_) plat::event_set(i.wake);
}

bool InstanceDriver::next(Handover& h, int ms) {
    const ComponentServer::Instance* in = nullptr;
    for (const auto& i : server_->instances_list_)
        if (i.offset == instance_) in = &i;
    if (plat::wait_one(in->finished, ms) != plat::Wait::Signalled) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The component is a few steps from its baton: spin briefly, then sleep.
    for (int spins = 0; !(get(44) == baton_ && get(48) == baton_); ++spins) {
        if (std::chrono::steady_clock::now() > until) return false;
        if (spins < 20000)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    check_fields();
    h.state = get(20);
    h.continuation = get(28);
    h.status = get(36);
    const int32_t block = get(24);
    h.has_block = block != 0;
    h.block.clear();
    if (block) {
        const int32_t len = server_->get(block);
        h.block.assign(reinterpret_cast<const char*>(server_->base() + block + 8), static_cast<size_t>(len));
        server_->free_block(block);
        put(24, 0);
    }
    // One finished signal per hand-over: none may be left over.
    if (plat::wait_one(in->finished, 0) == plat::Wait::Signalled) problems_ += "a second finished signal; ";
    // Take the other baton and offer it.
    const int other = baton_ == 1 ? 2 : 1;
    lock(other == 1 ? in->exit1 : in->exit2);
    put(52, other);
    return true;
}

void InstanceDriver::idle() {
    const ComponentServer::Instance* in = nullptr;
    for (const auto& i : server_->instances_list_)
        if (i.offset == instance_) in = &i;
    plat::event_reset(in->wake);
    put(20, 2);
    unlock(baton_ == 1 ? in->exit1 : in->exit2);
    baton_ = baton_ == 1 ? 2 : 1;
}

void InstanceDriver::go(const std::string* block, int state) {
    const ComponentServer::Instance* in = nullptr;
    for (const auto& i : server_->instances_list_)
        if (i.offset == instance_) in = &i;
    if (block) {
        const int32_t b = server_->alloc(static_cast<int>(block->size()) + 8);
        server_->put(b, static_cast<int32_t>(block->size()));
        server_->put(b + 4, b + 8);
        std::memcpy(server_->base() + b + 8, block->data(), block->size());
        put(24, b);
    }
    put(20, state);
    plat::event_set(in->wake);
    unlock(baton_ == 1 ? in->exit1 : in->exit2);
    baton_ = baton_ == 1 ? 2 : 1;
}

void InstanceDriver::wake() {
    put(20, 1);
    for (const auto& i : server_->instances_list_)
        if (i.offset == instance_) plat::event_set(i.wake);
}

void InstanceDriver::stop() {
    put(20, 99);
    for (const auto& i : server_->instances_list_)
        if (i.offset == instance_) plat::event_set(i.wake);
}

}  // namespace plx
