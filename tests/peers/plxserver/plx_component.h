// The stand-in application server's component half: it lays out a control
// area in a posixlayer segment under the project's key (header, servers,
// services, item nodes, descriptors, instance records, a heap), creates the
// named mutexes and the two events of each instance, keeps the item-name
// file, and drives the request cycle of one instance from its own thread
// (batons 1 and 2 alternating; request state 1 ready, 2 idle). It has its own
// record and heap writers, and checks the heap after every hand-over.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platipc.h"

namespace plx {

struct AreaItem {
    std::string name;
    int type = 1, length = 0, scale = 0, direction = 1;
};

struct AreaService {
    std::string name;
    std::vector<AreaItem> parameters;
    std::vector<AreaItem> columns;
};

struct Handover {
    int state = 0, continuation = 0, status = 0;
    bool has_block = false;
    std::string block;
};

struct AreaContext {
    std::string name;
    std::vector<AreaItem> items;
};

class ComponentServer;

// What the server's thread of one instance does; used inside run().
class InstanceDriver {
public:
    // Publishes a request: the input block (0 bytes: none), service, client.
    void publish(const std::string& service, const std::string& inputs, int client);
    // Waits for the component's next hand-over (false after ms without one).
    bool next(Handover& h, int ms = 5000);
    // After next(): no go-ahead now (reset the wake-up, state 2) ...
    void idle();
    // ... or a go-ahead, with a block placed first when given.
    void go(const std::string* block = nullptr, int state = 1);
    // A go-ahead given later, while the component waits for its wake-up
    // (not parked on a baton): state 1 and the event.
    void wake();
    // Orders the component to stop (state 99) and wakes it.
    void stop();
    // Writes a field of the instance record.
    void put(int field, int32_t value);
    int32_t get(int field) const;

    // Hand-overs where the component wrote a field that is the server's
    // ([0], [4], [8], [12], [16], [52], [112], [116]) or signalled more than
    // once; "" when none.
    const std::string& field_problems() const { return problems_; }

private:
    friend class ComponentServer;
    void remember_fields();
    void check_fields();
    int32_t kept_[8] = {};
    std::string problems_;
    ComponentServer* server_ = nullptr;
    int32_t instance_ = 0;
    int baton_ = 1;
};

class ComponentServer {
public:
    // proj and temp_dir as the component will read them (temp_dir ends in "/").
    ComponentServer(const std::string& proj, const std::string& temp_dir, const std::vector<AreaService>& services,
                    size_t size = 1 << 20, const std::vector<AreaContext>& contexts = {});
    ~ComponentServer();
    ComponentServer(const ComponentServer&) = delete;
    ComponentServer& operator=(const ComponentServer&) = delete;

    bool ok() const { return base_ != nullptr; }
    int key() const { return key_; }
    // Closes one of the global locks (its name goes with it): a server that
    // never made it.
    void remove_lock(const char* base);
    // Closes the instance's events (a server that went away).
    void remove_events(int32_t instance);
    // The first client context record (header offset 160).
    int32_t first_context() const { return get(160); }
    // Adds an instance record for a component process; its offset.
    int32_t add_instance(int pid);
    // Starts a component while holding lck_instances (spawn answers its pid,
    // or -1), so that its attach waits until its record exists; the offset.
    int32_t start_component(const std::function<int()>& spawn);
    // Runs the script on the instance's own thread (it holds the baton).
    void run(int32_t instance, std::function<void(InstanceDriver&)> script);
    void join();
    // The heap oracle: every block inside, sizes multiples of 8, links agree,
    // sizes add up, no two free neighbours; "" when sound.
    std::string heap_problem() const;
    // The field and signal problems every finished run() found; "" when none.
    std::string field_problems() const;
    // The number of heap blocks in use besides the anchor and the stand-in's
    // own records.
    int blocks_in_use() const;

    unsigned char* base() const { return base_; }
    size_t size() const { return size_; }
    int32_t get(int32_t at) const;
    void put(int32_t at, int32_t value);
    int32_t alloc(int size);
    void free_block(int32_t data);
    std::string name(const char* pattern, int32_t a = -1, int b = -1) const;
    plat::Handle shmem_lock() const { return shmem_; }

private:
    friend class InstanceDriver;
    int32_t text(const std::string& s);
    int32_t static_alloc(int size);
    int32_t item_name(const std::string& s);
    int32_t descriptor(const AreaItem& item);

    std::string proj_, temp_dir_, names_path_;
    int key_ = 0, shmid_ = -1;
    unsigned char* base_ = nullptr;
    size_t size_ = 0;
    int32_t static_top_ = 0, heap_ = 0, server_ = 0;
    std::vector<std::pair<std::string, int32_t>> services_;
    int names_fd_ = -1;
    int32_t names_top_ = 2048;
    std::vector<plat::Handle> objects_;
    plat::Handle shmem_ = 0, instances_ = 0;
    struct Instance {
        int32_t offset;
        plat::Handle wake, finished, status, exit1, exit2;
    };
    std::vector<Instance> instances_list_;
    std::vector<std::thread> threads_;
    mutable std::mutex problems_lock_;
    std::string problems_;
};

// The services a runtime in service mode serves: ProcessScreen (inputs program
// text and input text, text 80 each, and kind, numeric 4; result columns code,
// A, B, C numeric 4, D numeric 9, text 1 text 132, text 2 text 258) and
// Terminate (one text output of length 1).
inline std::vector<AreaService> service_mode_services() {
    return {
        {"ProcessScreen",
         {{"program", 1, 80, 0, 1}, {"input", 1, 80, 0, 1}, {"kind", 2, 4, 0, 1}},
         {{"code", 2, 4, 0, 0}, {"A", 2, 4, 0, 0}, {"B", 2, 4, 0, 0}, {"C", 2, 4, 0, 0}, {"D", 2, 9, 0, 0},
          {"text1", 1, 132, 0, 0}, {"text2", 1, 258, 0, 0}}},
        {"Terminate", {{"done", 1, 1, 0, 2}}, {}},
    };
}

}  // namespace plx
