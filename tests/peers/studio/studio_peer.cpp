// The stand-in studio and client: a pseudo-terminal with the runtime on its
// slave side, a byte-by-byte reader of the runtime's output that tells screen
// text from GUI requests (ESC "PTS" ... ESC "\"), hexadecimal file data and the
// variable-list blocks, and the answers a client gives ("~PTR" fields "~\").
#include "studio_peer.h"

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

}  // namespace

StudioPeer::StudioPeer(const Options& o) : version_(o.client_version), accept_(o.offer_accepted) {
    if (o.argv.empty()) throw std::invalid_argument("StudioPeer: empty argv");
    e2e::Options pty;
    pty.argv = o.argv;
    pty.env = o.env;
    child_ = std::make_unique<e2e::PtyChild>(pty, o.cwd);
}

StudioPeer::~StudioPeer() = default;

std::string StudioPeer::counted(const std::string& text) { return std::to_string(text.size()) + ";" + text; }

void StudioPeer::command(char letter, const std::string& arguments) {
    if (letter == 'H') expect_blocks_ = true;
    write_raw(std::string("\x1b%") + letter + arguments);
}

void StudioPeer::type(const std::string& bytes) { write_raw(bytes); }

void StudioPeer::write_raw(const std::string& bytes) {
    child_->write_all(bytes, [this] {
        pump(10);
        return true;
    });
}

void StudioPeer::answer(const std::vector<std::string>& fields) {
    if (!before_answer_.empty()) {
        write_raw(before_answer_);
        before_answer_.clear();
    }
    std::string reply = "~PTR";
    for (const std::string& f : fields) reply += f + ";";
    write_raw(reply + "~\\");
}

bool StudioPeer::pump(int timeout_ms) {
    char buf[4096];
    const long n = child_->read_some(buf, sizeof buf, timeout_ms);
    if (n <= 0) return n == 0;
    if (const char* raw = std::getenv("STUDIO_PEER_RAW")) {
        if (FILE* f = std::fopen(raw, "ab")) {
            std::fwrite(buf, 1, static_cast<size_t>(n), f);
            std::fclose(f);
        }
    }
    for (long i = 0; i < n; ++i) feed(static_cast<unsigned char>(buf[i]));
    return true;
}

void StudioPeer::feed(unsigned char c) {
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
                request(body);
            } else {
                pending_ += '\x1b';
                pending_ += static_cast<char>(c);
                state_ = State::Request;
            }
            return;
        case State::FileCount:
            pending_ += static_cast<char>(c);
            if (pending_.size() == 8) {
                file_left_ = std::strtoul(pending_.c_str(), nullptr, 16);
                pending_.clear();
                files_[receiving_].clear();
                if (file_left_ == 0) {
                    state_ = State::Text;
                    answer({"0"});
                } else {
                    state_ = State::FileData;
                }
            }
            return;
        case State::FileData:
            pending_ += static_cast<char>(c);
            if (pending_.size() == 2) {
                const int hi = hex_digit_value(pending_[0]), lo = hex_digit_value(pending_[1]);
                files_[receiving_] += static_cast<char>(hi < 0 || lo < 0 ? '?' : hi * 16 + lo);
                pending_.clear();
                if (--file_left_ == 0) {
                    state_ = State::Text;
                    answer({"0"});
                }
            }
            return;
        case State::Blocks:
            pending_ += static_cast<char>(c);
            blocks_ += static_cast<char>(c);
            if (pending_.size() == 3) {
                file_left_ = std::strtoul(pending_.c_str(), nullptr, 10);
                if (file_left_ == 0) {
                    state_ = State::Text;
                    pending_.clear();
                }
            } else if (pending_.size() > 3 && pending_.size() == 3 + file_left_) {
                pending_.clear();
            }
            return;
    }
}

void StudioPeer::request(const std::string& body) {
    std::vector<std::string> fields;
    std::string field;
    for (size_t i = 0; i < body.size(); ++i) {
        if (version_ >= 306 && body.compare(i, 4, "%~@;") == 0) {
            field += ';';
            i += 3;
        } else if (body[i] == ';') {
            fields.push_back(field);
            field.clear();
        } else {
            field += body[i];
        }
    }
    if (fields.empty()) return;
    StudioEvent e;
    e.screen_at = screen_.size();
    e.op = std::atoi(fields[0].c_str());
    e.args.assign(fields.begin() + 1, fields.end());
    switch (e.op) {
        case 10: answer({std::to_string(100 + version_)}); return;
        case 149:
            events_.push_back(e);
            answer({accept_ ? "0" : "1"});
            return;
        case 150:
            events_.push_back(e);
            answer({"0"});
            if (expect_blocks_) {
                expect_blocks_ = false;
                blocks_.clear();
                pending_.clear();
                state_ = State::Blocks;
            }
            return;
        case 151:
            if (!e.args.empty()) {
                e.id = std::atoi(e.args[0].c_str());
                e.args.erase(e.args.begin());
            }
            events_.push_back(e);
            answer({"0"});
            return;
        case 95:
            events_.push_back(e);
            answer({"0", "1"});
            return;
        case 97: {
            events_.push_back(e);
            const std::string name = e.args.size() > 1 ? e.args[1] : std::string();
            const int flags = e.args.size() > 2 ? std::atoi(e.args[2].c_str()) : 0;
            answer({"0"});
            if (flags & 1) {
                const std::string content = files_[name];
                char count[16];
                std::snprintf(count, sizeof count, "%08lx", static_cast<unsigned long>(content.size()));
                write_raw(count + hex_packed(content));
                answer({"0"});
            } else {
                receiving_ = name;
                pending_.clear();
                state_ = State::FileCount;
            }
            return;
        }
        default:
            events_.push_back(e);
            answer({"0"});
            return;
    }
}

bool StudioPeer::wait_event(const std::function<bool(const StudioEvent&)>& match, int timeout_ms, StudioEvent* out) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        while (next_event_ < events_.size()) {
            const StudioEvent& e = events_[next_event_++];
            if (match(e)) {
                if (out) *out = e;
                return true;
            }
        }
        const long left = ms_left(end);
        if (left == 0) return false;
        if (!pump(static_cast<int>(left < 50 ? left : 50)) && child_ended()) return false;
    }
}

bool StudioPeer::wait_notice(int id, int timeout_ms, StudioEvent* out) {
    return wait_event([id](const StudioEvent& e) { return e.op == 151 && e.id == id; }, timeout_ms, out);
}

bool StudioPeer::wait_reply(int timeout_ms, StudioEvent* out) {
    return wait_event([](const StudioEvent& e) { return e.op == 150; }, timeout_ms, out);
}

bool StudioPeer::wait_text(const std::string& text, int timeout_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const std::string stripped = e2e::strip_controls(screen_);
        const size_t at = stripped.find(text, mark_);
        if (at != std::string::npos) {
            mark_ = at + text.size();
            return true;
        }
        const long left = ms_left(end);
        if (left == 0) return false;
        if (!pump(static_cast<int>(left < 50 ? left : 50)) && child_ended()) return false;
    }
}

void StudioPeer::settle(int quiet_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(5000);
    size_t seen = screen_.size() + events_.size();
    auto quiet_since = Clock::now();
    while (Clock::now() < end) {
        pump(20);
        const size_t now = screen_.size() + events_.size();
        if (now != seen) {
            seen = now;
            quiet_since = Clock::now();
        } else if (Clock::now() - quiet_since > std::chrono::milliseconds(quiet_ms)) {
            return;
        }
    }
}

bool StudioPeer::child_ended() { return child_->ended(); }

int StudioPeer::wait_exit(int timeout_ms) {
    return child_->wait_exit(timeout_ms, [this](int ms) { return pump(ms); });
}

}  // namespace peers
