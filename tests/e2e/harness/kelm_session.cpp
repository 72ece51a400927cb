// The kelm session of the whole-program tests: builds the environment and the
// argument list, starts kelm on a pseudo-terminal through PtySession, and removes
// the session's own directory at the end.
#include "kelm_session.h"

#include "term_test_util.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace e2e {

Options kelm_options(const Env& extra, const std::string& dir) {
    Env env = {
        {"BBENV", source_path("share/bbenv")},
        {"BBKELMERM", source_path("share/kelmerm")},
        {"BBTERM", source_path("share/ansi.tdf")},
        {"BBSQLERM", source_path("share/rpqerm")},
        {"BBSHARE", "."},   // a directory: cannot be opened as the shared file, so kelm works alone
        {"BBDEBUG", "Y"},
        // Screen output with relative moves but every character sent (cells the
        // screen already shows too), so that the text the tests read is whole;
        // the screen tests set their own options.
        {"BBOPTIMISE", "1"},
        {"TERM", "xterm"},
        {"KELMIPCDIR", dir},
    };
    for (const auto& [k, v] : extra) env[k] = v;
    Options o;
    o.argv = {program_path("kelm")};
    for (const auto& [k, v] : env)
        if (v) o.env[k] = *v;
    o.cwd = dir;
    return o;
}

Kelm::Kelm(const Env& extra, const std::vector<std::string>& args, const std::string& cwd,
           const std::string& prompt, const Files& files)
    : dir_(cwd.empty() ? make_temp_dir("kelm-e2e") : cwd), own_dir_(cwd.empty()), prompt_(prompt) {
    for (const auto& [name, content] : files) file(name, content);
    Options o = kelm_options(extra, dir_);
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    session_ = std::make_unique<PtySession>(o);
    ready_ = prompt_.empty() || session_->wait_for(prompt_);
}

Kelm::~Kelm() {
    session_.reset();
    if (own_dir_) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

void Kelm::file(const std::string& name, const std::string& content) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
}

std::string Kelm::type(const std::vector<std::string>& lines) {
    for (const auto& l : lines) {
        session_->type_line(l);
        session_->wait_for("\n" + prompt_, 10000);
    }
    session_->settle(100, 2000);
    return session_->screen_text();
}

std::string Kelm::line(const std::string& text) {
    size_t before = session_->screen_text().size();
    session_->type_line(text);
    session_->wait_for("\n" + prompt_, 15000);
    session_->settle(50, 1000);
    std::string all = session_->screen_text();
    std::string out = all.substr(std::min(before, all.size()));
    size_t echo = out.find(text + "\n");
    if (echo != std::string::npos) out = out.substr(echo + text.size() + 1);
    size_t end = out.rfind("\n" + prompt_);
    return end == std::string::npos ? out : out.substr(0, end + 1);
}

void Kelm::lines(const std::vector<std::string>& texts) {
    for (const auto& t : texts) line(t);
}

std::string after(const std::string& text, const std::string& echo) {
    size_t p = text.rfind(echo);
    return p == std::string::npos ? text : text.substr(p + echo.size());
}

std::string hex(const std::string& s) { return termtest::hex(s); }

}  // namespace e2e
