// The bridge between the stand-in's TCP half and its component half.
#include "plx_bridge.h"

namespace plx {

namespace {

std::vector<std::string> split_fields(const std::string& b) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t nul = b.find('\0', start);
        if (nul == std::string::npos) break;
        out.push_back(b.substr(start, nul - start));
        start = nul + 1;
    }
    return out;
}

}  // namespace

std::string describe(const AreaService& s) {
    std::string d = s.name + ";" + std::to_string(s.parameters.size());
    for (const AreaItem& i : s.parameters)
        d += ";" + i.name + ";" + std::to_string(i.type) + ";" + std::to_string(i.length) + ";" +
             std::to_string(i.scale) + ";" + std::to_string(i.direction);
    d += ";0;" + std::to_string(s.columns.size());
    for (const AreaItem& i : s.columns)
        d += ";" + i.name + ";" + std::to_string(i.type) + ";" + std::to_string(i.length) + ";" +
             std::to_string(i.scale);
    return d + ";0";
}

Bridge::Bridge(Server& tcp, ComponentServer& area, int32_t instance, const std::vector<AreaService>& services)
    : tcp_(tcp), area_(area), services_(services) {
    area_.run(instance, [this](InstanceDriver& d) { serve(d); });
    tcp_.script([this](const Request& r) { return handle(r); });
}

Bridge::~Bridge() {
    tcp_.script(nullptr);
    stop();
}

void Bridge::stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (stopped_) return;
        stopping_ = true;
    }
    changed_.notify_all();
    area_.join();
    stopped_ = true;
}

std::optional<Reply> Bridge::handle(const Request& r) {
    const std::string w = r.word();
    if (w == "service") {
        for (size_t i = 0; i < services_.size(); ++i)
            if (services_[i].name == r.field(2)) return Reply::ok({std::to_string(i + 1), describe(services_[i])});
        return Reply::error("no such service");
    }
    if (w != "execute" && w != "fetch") return std::nullopt;
    Job job;
    job.word = w;
    job.client = r.connection;
    if (w == "execute") {
        const size_t id = static_cast<size_t>(std::atoi(r.field(1).c_str()));
        if (id == 0 || id > services_.size()) return Reply::error("no such service id");
        job.service = services_[id - 1].name;
        for (size_t f = 2; f < r.fields.size(); ++f) job.inputs += r.fields[f] + '\0';
    }
    std::unique_lock<std::mutex> hold(lock_);
    jobs_.push_back(&job);
    changed_.notify_all();
    changed_.wait(hold, [&] { return job.done; });
    return job.reply;
}

Reply Bridge::after_handover(InstanceDriver& d, const Handover& h, bool first) {
    if (h.status == 6 || h.status == 7) {
        d.idle();
        rows_pending_ = false;
        return Reply::error(h.block.empty() ? std::string("component error") : h.block);
    }
    if (first) {
        // The output block: with result columns the rows follow on "fetch".
        rows_pending_ = false;
        for (const AreaService& s : services_)
            if (s.name == current_ && !s.columns.empty()) rows_pending_ = true;
        d.idle();
        return Reply::ok(split_fields(h.block));
    }
    // A row block; the last one ends with the end marker. The go-ahead for
    // the next one waits for the client's next "fetch".
    if (h.block.size() >= 2 && h.block.compare(h.block.size() - 2, 2, "\xff\xff") == 0) rows_pending_ = false;
    d.idle();
    return Reply::ok({}, h.block);
}

void Bridge::serve(InstanceDriver& d) {
    for (;;) {
        Job* job = nullptr;
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty() && stopping_) break;
            job = jobs_.front();
            jobs_.pop_front();
        }
        Reply reply = Reply::error("no reply from the component");
        Handover h;
        if (job->word == "execute") {
            current_ = job->service;
            d.publish(job->service, job->inputs, job->client);
            if (d.next(h)) reply = after_handover(d, h, true);
        } else if (rows_pending_) {
            d.wake();
            if (d.next(h)) reply = after_handover(d, h, false);
        } else {
            reply = Reply::ok({}, "\xff\xff");
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            job->reply = reply;
            job->done = true;
        }
        changed_.notify_all();
    }
    d.stop();
    Handover h;
    if (d.next(h, 3000)) d.idle();
}

}  // namespace plx
