// The stand-in's bridge from its TCP half to its component half: "service"
// answers with a description made from the area's service, "execute" becomes
// a request of the instance, "fetch" a go-ahead for the next row block, and
// the component's error returns become error replies. The instance is driven
// from its own thread (it holds the batons); TCP threads hand it jobs.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plx_component.h"
#include "plx_server.h"

namespace plx {

class Bridge {
public:
    Bridge(Server& tcp, ComponentServer& area, int32_t instance, const std::vector<AreaService>& services);
    ~Bridge();
    // Orders the component to stop and ends the instance's thread.
    void stop();

private:
    struct Job {
        std::string word, service, inputs;
        int client = 0;
        Reply reply;
        bool done = false;
    };
    std::optional<Reply> handle(const Request& r);
    void serve(InstanceDriver& d);
    Reply after_handover(InstanceDriver& d, const Handover& h, bool first);

    Server& tcp_;
    ComponentServer& area_;
    std::vector<AreaService> services_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Job*> jobs_;
    bool stopping_ = false;
    bool rows_pending_ = false;
    std::string current_;
    bool stopped_ = false;
};

// The ";"-separated description a client reads of an area service.
std::string describe(const AreaService& s);

}  // namespace plx
