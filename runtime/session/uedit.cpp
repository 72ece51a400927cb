// EDIT: owns the editor run (the terminal handed over, SIGINT and SIGTERM
// ignored meanwhile, the job's editing status, the change test of the first
// file) and the edit of the program through a private scratch file. Calls the
// variable block, the program-store reload steps, the screen router, the
// operating-system command runner, the graphical client and the job record.
#include "uedit.h"
#include "remstuesc.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "basic_errors.h"
#include "gui.h"
#include "term.h"
#include "ucallnew.h"
#include "udollar.h"
#include "ugenv_ov.h"
#include "ujobs.h"
#include "ulsimple.h"
#include "ulsimple_reload.h"
#include "ovfixes.h"
#include "scr.h"
#include "sm.h"
#include "untinput.h"

namespace {

constexpr int kEditingStatus = 0x10;   // job status bit 4
constexpr int kRunOnClient = 82;       // client operation: run a command

void say(const std::string& text) {
    uCALLnew_put_string(text.c_str());
    uNT_flush_terminal();
}

// What tells an edit: the modification time to the nanosecond, the size and
// the file itself (an editor may write a new file in the old one's place).
struct Stamp {
    bool exists = false;
    struct timespec mtime {};
    off_t size = 0;
    ino_t ino = 0;
    bool operator==(const Stamp& o) const {
        return exists == o.exists && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               size == o.size && ino == o.ino;
    }
};

Stamp stamp_of(const std::string& path) {
    Stamp s;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.mtime = st.st_mtim;
    s.size = st.st_size;
    s.ino = st.st_ino;
    return s;
}

std::vector<std::string> words_of(const char* text) {
    std::vector<std::string> w;
    std::string cur;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == ' ' || *p == '\t') {
            if (!cur.empty()) w.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) w.push_back(cur);
    return w;
}

// The terminal, the screen's cursor, the two signals, the job's status and
// the graphical client's notice around the editor.
class EditorRun {
public:
    EditorRun() {
        cursor_visible_ = sm_cursor_visible();
        scr_save_screen();
        uNT_flush_terminal();
        sm_cursor_on();
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGINT, &ignore, &int_);
        ::sigaction(SIGTERM, &ignore, &term_);
        uJOBS_set_status_bits(true, kEditingStatus);
        gui_edit_notice(1);
    }
    ~EditorRun() {
        gui_edit_notice(0);
        uJOBS_set_status_bits(false, kEditingStatus);
        ::sigaction(SIGTERM, &term_, nullptr);
        ::sigaction(SIGINT, &int_, nullptr);
        if (!cursor_visible_) sm_cursor_off();
        scr_restore_screen();
        uNT_flush_terminal();
    }
    EditorRun(const EditorRun&) = delete;
    EditorRun& operator=(const EditorRun&) = delete;

private:
    int cursor_visible_ = 1;
    struct sigaction int_ {}, term_ {};
};

bool remote_editing() {
    const char* r = uGENV_ov_getenv("BBREMEDIT");
    if (r && (r[0] == 'n' || r[0] == 'N')) return false;
    return term_is_gui_session() != 0;
}

// The first file goes to the client, the client's editor runs on it, and it
// comes back; false when the file could not be sent.
bool edit_on_client(const std::vector<std::string>& editor, const std::string& file) {
    const int version = gui_client_version();
    const std::string client = uEDIT_client_file_name(version, static_cast<int>(::getpid()));
    const Stamp before = stamp_of(file);
    if (before.exists) {
        const int flags = before.size > 0 ? uEDIT_send_flags(version) : 16;
        if (gui_file_transfer(client.c_str(), file.c_str(), flags) != 0) return false;
    }
    const char* remote = uGENV_ov_getenv("BBREMEDITOR");
    std::string command = remote && *remote ? remote : editor.front();
    command += " " + client + ";30;";
    if (gui_command(kRunOnClient, command.c_str(), static_cast<int>(command.size())) == 0)
        gui_file_transfer(client.c_str(), file.c_str(), uEDIT_fetch_flags(version));
    return true;
}

}  // namespace

std::vector<std::string> uEDIT_editor_words() {
    const char* set = uGENV_ov_getenv("BBEDIT");
    if (!set) {
        const char* env = std::getenv("EDITOR");
        const std::string chosen = env && *env ? env : "vi";
        uGENV_ov_setenv(("BBEDIT=" + chosen).c_str(), 0);
        set = uGENV_ov_getenv("BBEDIT");
        if (!set) return words_of(chosen.c_str());
    }
    return words_of(set);
}

std::string uEDIT_client_file_name(int client_version, int pid) {
    char buf[64];
    std::snprintf(buf, sizeof buf, client_version > 322 ? "$(TMPDIR)\\PXTM%04x.TXT" : "PXTM%04x.TXT",
                  static_cast<unsigned>(pid) & 0xFFFFu);
    return buf;
}

int uEDIT_send_flags(int client_version) { return client_version < 306 ? 32 : 34; }
int uEDIT_fetch_flags(int client_version) { return client_version < 306 ? 17 : 19; }

bool uEDIT_run_editor(const std::vector<std::string>& files) {
    const std::vector<std::string> editor = uEDIT_editor_words();
    if (editor.empty()) {
        say("\nNo editor set \n");
        return false;
    }
    if (files.empty()) return false;
    const Stamp before = stamp_of(files.front());
    EditorRun run;
    if (remote_editing()) {
        if (!edit_on_client(editor, files.front())) return false;
    } else {
        std::vector<std::string> args = editor;
        args.insert(args.end(), files.begin(), files.end());
        const int status = uDOLLAR_run_program(args);
        if (status == ERR_9873_OSCALLS_REFUSED) say("BBOSCALLS disallowed this statement\n");
        else if (status < 0) say("\nThe editor " + editor.front() + " cannot be started\n");
    }
    return !before.exists || !(stamp_of(files.front()) == before);
}

void uEDIT_call() {
    // With the development studio attached the studio edits: it is told only.
    if (RemStuEsc_link_active()) {
        RemStuEsc_notify_state(4, -1, -1);
        uCALLnew_return();
    }
    const int32_t count = uCALLnew_arg_count();
    if (count > EDIT_MAX_FILES) uCALLnew_bad_function();
    std::vector<std::string> files;
    for (int32_t i = 1; i <= count; ++i) {
        if (!uCALLnew_is_string_type(uCALLnew_arg_type(i))) uCALLnew_bad_function();
        files.push_back(uCALLnew_arg_text(i));
    }
    uEDIT_command(files);
    uCALLnew_return();
}

void uEDIT_command(const std::vector<std::string>& given) {
    if (ovfixes_check_debug_allowed() != 0) return;
    if (!given.empty()) {
        std::vector<std::string> files;
        for (const std::string& f : given) files.push_back(f.substr(0, EDIT_NAME_MAX));
        uEDIT_run_editor(files);
        return;
    }
    const bool has_lines = uLSIMPLE_first_line() >= 0;
    std::string text;
    if (has_lines && !uLSIMPLE_listing(text)) text.clear();
    const std::string path = uLSIMPLE_private_file("KED", &text);
    if (path.empty()) {
        const int e = errno;
        const char* tmp = uGENV_ov_getenv("BBTMP");
        char msg[400];
        std::snprintf(msg, sizeof msg, "Could not open %s/KEDXXXXXX errno = %d\n", tmp && *tmp ? tmp : ".", e);
        say(msg);
        return;
    }
    struct Remove {
        const std::string& p;
        ~Remove() {
            if (::unlink(p.c_str()) != 0 && errno != ENOENT) say("Warning: problem removing temporary file.\n");
        }
    } remove{path};
    if (!uEDIT_run_editor({path})) return;
    uLSIMPLE_load_text_file(path);
}
