// The stand-in graphical client: a pseudo-terminal with the runtime on its
// slave side, a byte-by-byte reader of the runtime's output (screen text,
// requests, the blocks after requests 97, 131, 132, 135 and 146) and the
// answers of a client of the profile's version, with scripted answers and
// injected faults.
#include "gui_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "pty_session.h"
#include "test_files.h"

namespace peers {

namespace {

using Clock = std::chrono::steady_clock;

using e2e::hex_digit_value;
using e2e::hex_packed;
using e2e::ms_left;

std::string unhex(const std::string& text) {
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = hex_digit_value(text[i]), lo = hex_digit_value(text[i + 1]);
        out += static_cast<char>(hi < 0 || lo < 0 ? '?' : hi * 16 + lo);
    }
    return out;
}

long num(const std::vector<std::string>& a, size_t i) { return i < a.size() ? std::strtol(a[i].c_str(), nullptr, 10) : 0; }

// Operations whose status is not read in user mode.
const std::set<int> kUserModeSilent = {100, 101, 107, 117, 118, 120, 121, 124, 125, 146, 153, 154};
// Operations whose status is always read.
const std::set<int> kAlwaysRead = {10, 41, 97, 130, 132, 149, 150, 151, 81, 82, 138};

}  // namespace

GuiPeer::GuiPeer(const Options& o) : profile_(o.profile) {
    if (o.argv.empty()) throw std::invalid_argument("GuiPeer: empty argv");
    e2e::Options pty;
    pty.argv = o.argv;
    pty.env = o.env;
    // The client's bytes pass unchanged (no CR added before LF).
    pty.output_translation = false;
    child_ = std::make_unique<e2e::PtyChild>(pty, o.cwd);
}

GuiPeer::~GuiPeer() = default;

void GuiPeer::on(int op, Answer answer) { answers_[op] = std::move(answer); }
void GuiPeer::clear_answer(int op) { answers_.erase(op); }
void GuiPeer::fault(int op, GuiFault f) { faults_.emplace(op, f); }

void GuiPeer::write_raw(const std::string& bytes) {
    child_->write_all(bytes, [this] {
        pump(10);
        return true;
    });
}

void GuiPeer::type(const std::string& bytes) { write_raw(bytes); }

void GuiPeer::hang_up() {
    child_->hang_up();
    hung_up_ = true;
}

void GuiPeer::reply(const std::vector<std::string>& given) {
    std::vector<std::string> fields = given;
    const int op = requests_.empty() ? -1 : requests_.back().op;
    std::string before = before_answer_;
    before_answer_.clear();
    for (int key : {op, -1}) {
        auto it = faults_.find(key);
        if (it == faults_.end()) continue;
        const GuiFault f = it->second;
        faults_.erase(it);
        switch (f) {
        case GuiFault::ExtraField: fields.push_back("x"); break;
        case GuiFault::MissingField:
            if (!fields.empty()) fields.pop_back();
            break;
        case GuiFault::JunkBeforeLead: before += "~Pq"; break;
        case GuiFault::Busy: before += "~PTR6;~\\"; break;
        case GuiFault::Silent: write_raw(before); return;
        case GuiFault::Disconnect: hang_up(); return;
        case GuiFault::ShortBlock: break;
        }
        break;
    }
    std::string r = before + "~PTR";
    for (const std::string& f : fields) {
        for (char c : f) {
            if (c == ';' && version_ >= 306) r += "%~@;";
            else r += c;
        }
        r += ';';
    }
    write_raw(r + "~\\");
}

void GuiPeer::send_block(const std::string& bytes) { write_raw(raw_blocks_ ? bytes : hex_packed(bytes)); }

bool GuiPeer::pump(int timeout_ms) {
    char buf[4096];
    const long n = child_->read_some(buf, sizeof buf, timeout_ms);
    if (n <= 0) return n == 0;
    if (const char* raw = std::getenv("GUI_PEER_RAW")) {
        if (FILE* f = std::fopen(raw, "ab")) {
            std::fwrite(buf, 1, static_cast<size_t>(n), f);
            std::fclose(f);
        }
    }
    for (long i = 0; i < n; ++i) feed(static_cast<unsigned char>(buf[i]));
    return true;
}

void GuiPeer::feed(unsigned char c) {
    switch (state_) {
    case State::Text:
        if (c == 0x1b) {
            pending_ = "\x1b";
            state_ = State::Escape;
        } else {
            screen_ += static_cast<char>(c);
        }
        return;
    case State::Escape: {
        if (c == 0x1b) {
            screen_ += pending_;
            pending_ = "\x1b";
            return;
        }
        pending_ += static_cast<char>(c);
        const std::string lead = "\x1bPTS";
        if (pending_ == lead) {
            pending_.clear();
            state_ = State::Request;
        } else if (lead.compare(0, pending_.size(), pending_) != 0) {
            screen_ += pending_;
            pending_.clear();
            state_ = State::Text;
        }
        return;
    }
    case State::Request:
        if (c == 0x1b) state_ = State::RequestEscape;
        else pending_ += static_cast<char>(c);
        return;
    case State::RequestEscape:
        if (c == '\\') {
            const std::string body = pending_;
            pending_.clear();
            state_ = State::Text;
            request_complete(body);
        } else {
            pending_ += '\x1b';
            pending_ += static_cast<char>(c);
            state_ = State::Request;
        }
        return;
    case State::Count: {
        pending_ += static_cast<char>(c);
        const size_t want = block_counted_ ? 8 : (raw_blocks_ ? 4 : 8);
        if (pending_.size() < want) return;
        if (block_counted_) {
            block_left_ = std::strtoul(pending_.c_str(), nullptr, 16);
            block_.clear();
        } else {
            block_ = raw_blocks_ ? pending_ : unhex(pending_);
            const auto* b = reinterpret_cast<const unsigned char*>(block_.data());
            block_left_ = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<unsigned long>(b[3]) << 24);
        }
        pending_.clear();
        if (block_left_ == 0) block_complete();
        else state_ = State::Data;
        return;
    }
    case State::Data:
        pending_ += static_cast<char>(c);
        if (raw_blocks_) {
            block_ += static_cast<char>(c);
            pending_.clear();
            --block_left_;
        } else if (pending_.size() == 2) {
            block_ += unhex(pending_);
            pending_.clear();
            --block_left_;
        }
        if (block_left_ == 0) block_complete();
        return;
    }
}

bool GuiPeer::skips_status(int op, const GuiRequest& r) const {
    if (op == 135) return no_status_ && !r.args.empty() && r.args.size() >= 3 && !r.args[2].empty() &&
                          r.args[2].back() == 'Q';
    if (kAlwaysRead.count(op)) return false;
    if (no_status_) return true;
    return user_mode_ && kUserModeSilent.count(op) != 0;
}

void GuiPeer::request_complete(const std::string& body) {
    GuiRequest r;
    r.body = body;
    std::string field;
    bool first = true;
    for (size_t i = 0; i < body.size(); ++i) {
        if (version_ >= 306 && body.compare(i, 4, "%~@;") == 0) {
            field += ';';
            i += 3;
        } else if (body[i] == ';') {
            if (first) r.op = std::atoi(field.c_str());
            else r.args.push_back(field);
            first = false;
            field.clear();
        } else {
            field += body[i];
        }
    }
    if (first) r.op = std::atoi(field.c_str());
    r.screen_at = screen_.size();
    requests_.push_back(r);
    // Requests followed at once by a block: the block first, then the answer.
    const int op = r.op;
    if (op == 135 || op == 146 || (op == 132 && version_ >= 308)) {
        block_owner_ = requests_.size() - 1;
        block_counted_ = op != 135;
        pending_.clear();
        state_ = State::Count;
        return;
    }
    answer_request(requests_.back());
}

void GuiPeer::block_complete() {
    state_ = State::Text;
    GuiRequest& r = requests_[block_owner_];
    r.block = block_;
    switch (r.op) {
    case 97:
        files_[r.args.size() > 1 ? r.args[1] : std::string()] = block_;
        status(0);
        return;
    case 131:
        status(0);
        status(0);
        return;
    default: answer_request(r); return;
    }
}

void GuiPeer::answer_request(GuiRequest& r) {
    auto it = answers_.find(r.op);
    if (it != answers_.end()) {
        it->second(*this, r);
        return;
    }
    default_answer(r);
}

void GuiPeer::default_answer(const GuiRequest& r) {
    const int op = r.op;
    const auto& a = r.args;
    switch (op) {
    case 10:
        for (int i = 0; i < profile_.busy; ++i) status(6);
        if (profile_.no_status_client) {
            no_status_ = true;
            status(-10);
            return;
        }
        version_ = profile_.version;
        status(100 + profile_.version);
        return;
    case 127: {
        const int option = static_cast<int>(num(a, 0));
        if (option == 3) reply({"0", profile_.transport});
        else reply({"0", options_.count(option) ? options_[option] : std::string()});
        return;
    }
    case 130: {
        const long flags = num(a, 2);
        raw_blocks_ = (flags & 1) != 0;
        user_mode_ = (flags & 2) != 0;
        if (user_mode_ && version_ >= 303) no_status_ = true;
        status(0);
        return;
    }
    case 112: reply({profile_.address}); return;
    case 149: status(profile_.accept_studio ? 0 : 1); return;
    case 129:
    case 39:
    case 128: return;
    case 46: reply({"0", "1", "1"}); return;
    case 32:
    case 37:
        if (version_ >= 309) reply({"0", "1", "1", op == 37 ? "0" : "1"});
        else if (!no_status_) status(0);
        return;
    case 35:
    case 77: reply({"0", "1", "1", "10", "40"}); return;
    case 95: reply({"0", std::to_string(profile_.button)}); return;
    case 96: reply({a.empty() ? std::string() : a[0], "0"}); return;
    case 110: {
        const std::string text = texts_[num(a, 0)];
        if (version_ < 307) {
            reply({"0", text});
            return;
        }
        if (version_ >= 320) reply({"0", std::to_string(text.size()), "0"});
        else reply({"0", std::to_string(text.size())});
        send_block(text);
        return;
    }
    case 111: reply({"0", "42"}); return;
    case 113: reply({a.empty() ? std::string() : a[0]}); return;
    case 144: reply({"0", "extra"}); return;
    case 152: reply({"0", "7"}); return;
    case 156: reply({"0", "3"}); return;
    case 49:
        status(0);
        reply({"0", "2", "0", "second"});
        return;
    case 97: {
        const long flags = num(a, 2);
        const std::string name = a.size() > 1 ? a[1] : std::string();
        status(0);
        if (flags == 16) return;
        if (flags & 1) {
            const std::string content = files_[name];
            char count[16];
            std::snprintf(count, sizeof count, "%08lx", static_cast<unsigned long>(content.size()));
            auto f = faults_.find(97);
            if (f != faults_.end() && f->second == GuiFault::ShortBlock) {
                faults_.erase(f);
                write_raw(count);
                send_block(content.substr(0, content.size() / 2));
                return;
            }
            write_raw(count);
            send_block(content);
            status(0);
            return;
        }
        block_owner_ = requests_.size() - 1;
        block_counted_ = true;
        pending_.clear();
        state_ = State::Count;
        return;
    }
    case 131:
        if (!no_status_) status(0);
        block_owner_ = requests_.size() - 1;
        block_counted_ = true;
        pending_.clear();
        state_ = State::Count;
        return;
    case 135: {
        const std::string kind = a.size() > 2 ? a[2] : std::string();
        if (!kind.empty() && kind.back() == 'Q') {
            if (!no_status_) status(0);
            return;
        }
        status(0);
        const std::string& l = call_return_;
        std::string wire(4, '\0');
        for (int i = 0; i < 4; ++i) wire[static_cast<size_t>(i)] = static_cast<char>((l.size() >> (8 * i)) & 0xff);
        send_block(wire + l);
        return;
    }
    default:
        if (!skips_status(op, r)) status(0);
        return;
    }
}

std::vector<int> GuiPeer::ops_since(size_t from) const {
    std::vector<int> out;
    for (size_t i = from; i < requests_.size(); ++i) out.push_back(requests_[i].op);
    return out;
}

bool GuiPeer::wait_request(int op, int timeout_ms, GuiRequest* out) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        while (next_ < requests_.size()) {
            const GuiRequest& r = requests_[next_++];
            if (r.op == op) {
                if (out) *out = r;
                return true;
            }
        }
        const long left = ms_left(end);
        if (left == 0) return false;
        if (!pump(static_cast<int>(left < 50 ? left : 50))) return false;
    }
}

bool GuiPeer::wait_text(const std::string& text, int timeout_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const size_t at = screen_.find(text, mark_);
        if (at != std::string::npos) {
            mark_ = at + text.size();
            return true;
        }
        const long left = ms_left(end);
        if (left == 0) return false;
        if (!pump(static_cast<int>(left < 50 ? left : 50))) return false;
    }
}

void GuiPeer::settle(int quiet_ms) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    auto quiet_end = Clock::now() + std::chrono::milliseconds(quiet_ms);
    while (Clock::now() < quiet_end && Clock::now() < end) {
        const size_t before = screen_.size() + requests_.size();
        if (!pump(20)) break;
        if (screen_.size() + requests_.size() != before) quiet_end = Clock::now() + std::chrono::milliseconds(quiet_ms);
    }
}

int GuiPeer::wait_exit(int timeout_ms) {
    return child_->wait_exit(timeout_ms, [this](int ms) { return pump(ms); });
}

}  // namespace peers
