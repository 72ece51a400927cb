// The operations the runtime requests from the graphical client: one function
// per operation with its gate (active flag, GUI-client session, client
// version), its parameters and the reply it reads; menus, long texts, get
// text and extra information, the object call with its parameter list.
// Calls the protocol of gui.cpp, the key table and the terminal flush.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui.h"
#include "gui_state.h"
#include "sm.h"
#include "textutil.h"
#include "ugenv_ov.h"
#include "ukbd.h"
#include "untinput.h"
#include "untio.h"

namespace {

GuiState& g = gui_state();

constexpr int kTextMax = 1023;
constexpr int kLongText = 150;

long number_of(const std::string& field) { return std::strtol(field.c_str(), nullptr, 10); }

// One parameter of a request.
struct P {
    enum Kind { N, T, R } kind;
    long n = 0;
    std::string t;
    P(long v) : kind(N), n(v) {}
    P(int v) : kind(N), n(v) {}
    P(const std::string& s) : kind(T), t(s) {}
    P(const char* s) : kind(T), t(s) {}
};

void send(int op, std::initializer_list<P> params) {
    gui_begin(op);
    for (const P& p : params) {
        if (p.kind == P::N) gui_put_number(p.n);
        else gui_put_string(p.t);
    }
    gui_end();
}

void send_box(int op, const GuiBox& b, std::initializer_list<P> rest) {
    gui_begin(op);
    for (long n : {b.a, b.b, b.c, b.d, b.e}) gui_put_number(n);
    for (const P& p : rest) {
        if (p.kind == P::N) gui_put_number(p.n);
        else gui_put_string(p.t);
    }
    gui_end();
}

// The reply kinds of the operation table.
enum class Reply { Status, Always, UnlessUser };

int reply(Reply r) {
    switch (r) {
    case Reply::Always: return gui_read_status();
    case Reply::UnlessUser: return g.user_mode ? 0 : gui_read_status();
    default: return gui_status();
    }
}

// An active-gated operation with a status reply.
int active_op(int op, std::initializer_list<P> params, Reply r = Reply::Status) {
    if (!g.active) return GUI_NO_CLIENT;
    send(op, params);
    return reply(r);
}

int active_box_op(int op, const GuiBox& box, std::initializer_list<P> rest) {
    if (!g.active) return GUI_NO_CLIENT;
    send_box(op, box, rest);
    return gui_status();
}

// A two-field reply: field 2 as a number into *out, field 1 the result.
int two_field_number(int64_t* out) {
    std::string f[2];
    if (gui_read_reply(f, 2) != 2) return GUI_FAILED;
    if (out) *out = number_of(f[1]);
    return static_cast<int>(number_of(f[0]));
}

}  // namespace

// ---- Messages, options, cursor ----

int gui_send_args(int count, const std::string* texts) {
    if (!g.studio) return GUI_NO_CLIENT;
    gui_begin(150);
    for (int i = 0; i < count; ++i) gui_put_string(texts[i]);
    gui_end();
    return gui_read_status();
}

int gui_send_id_args(int id, int count, const std::string* texts) {
    if (!g.studio) return GUI_NO_CLIENT;
    gui_begin(151);
    gui_put_number(id);
    for (int i = 0; i < count; ++i) gui_put_string(texts[i]);
    gui_end();
    return gui_read_status();
}

int gui_message_box(const std::string& title, const std::string& text, int* button) {
    // The development studio's client answers message boxes on a -F session too.
    if (!g.active && !(g.front_end && g.studio)) return GUI_NO_CLIENT;
    uNT_flush_terminal();
    send(95, {title, text, button ? *button : 0});
    std::string f[2];
    const int got = gui_read_user_reply(f, 2);
    if (got < 0) return GUI_NO_REPLY;
    if (got != 2) return GUI_FAILED;
    if (button) *button = static_cast<int>(number_of(f[1]));
    return 0;
}

int gui_file_browse(std::string& name, const std::string& text, int* value) {
    if (!g.active) return GUI_NO_CLIENT;
    uNT_flush_terminal();
    send(96, {name, text, value ? *value : 0});
    std::string f[2];
    const int got = gui_read_user_reply(f, 2);
    if (got < 0) return GUI_NO_REPLY;
    if (got != 2) return GUI_FAILED;
    name = f[0];
    if (value) *value = static_cast<int>(number_of(f[1]));
    return 0;
}

int gui_get_option(int option, std::string& out, int max) {
    if (!g.active && !g.front_end) return GUI_NO_CLIENT;
    // Keys typed so far go into the type-ahead first, with the interrupt-key scan.
    uNT_scan_interrupt_keys();
    send(127, {option});
    std::string f[2];
    if (gui_read_reply(f, 2) != 2) return GUI_FAILED;
    out = f[1].substr(0, max > 0 ? static_cast<size_t>(max) : 0);
    return static_cast<int>(number_of(f[0]));
}

int gui_cursor_position(int* row, int* column) {
    if (gui_client_version() == 0) return GUI_NO_CLIENT;
    uNT_flush_terminal();
    send(46, {});
    std::string f[3];
    if (gui_read_reply(f, 3) != 3) return GUI_NO_REPLY;
    if (row) *row = static_cast<int>(number_of(f[1]));
    if (column) *column = static_cast<int>(number_of(f[2]));
    return static_cast<int>(number_of(f[0]));
}

int gui_set_translator_mode(int flags) {
    if (!g.active) return GUI_NO_CLIENT;
    if (g.version < 321) return 0;
    if (g.translator_sent && g.translator_flags == flags) return 0;
    g.translator_sent = true;
    g.translator_flags = flags;
    send(163, {flags});
    return gui_status();
}

void gui_end_session() {
    if (!gui_session()) return;
    send(129, {});
}

int gui_status_message(const std::string& text) { return active_op(100, {text}, Reply::UnlessUser); }

int gui_set_option(int option, const std::string& value) {
    const int status = active_op(101, {option, value}, Reply::UnlessUser);
    if (option == 25 && g.active) {
        int row = 1, column = 1;
        if (gui_cursor_position(&row, &column) == 0) {
            sm_set_cursor(row - 1, column - 1);
        }
    }
    return status;
}

int gui_dde_message(std::string& text, long kind, int max) {
    if (!g.active) return GUI_NO_CLIENT;
    send(113, {text, kind});
    std::string f[1];
    if (gui_read_reply(f, 1) != 1) return GUI_FAILED;
    if (kind != 1) text = f[0].substr(0, max > 0 ? static_cast<size_t>(max) : 0);
    return 0;
}

// ---- Controls ----

int gui_hotspot(const GuiBox& box, const std::string& t1, long n, const std::string& t2) {
    return active_box_op(94, box, {t1, n, t2});
}
int gui_text_box(const GuiBox& box, const std::string& t1, const std::string& t2, long n) {
    return active_box_op(104, box, {t1, t2, n});
}
int gui_button(const GuiBox& box, const std::string& label, long flags, const std::string* extra) {
    if (!g.active) return GUI_NO_CLIENT;
    if (g.version >= 301) send_box(105, box, {label, flags, extra ? *extra : std::string()});
    else send_box(105, box, {label, flags});
    return gui_status();
}
int gui_check_box(const GuiBox& box, const std::string& t, long n) { return active_box_op(106, box, {t, n}); }
int gui_delete_object(long object) { return active_op(107, {object}, Reply::UnlessUser); }
int gui_list_box(const GuiBox& box, const std::string& t, long n) { return active_box_op(108, box, {t, n}); }
int gui_edit_box(const GuiBox& box, const std::string& t, long n) { return active_box_op(109, box, {t, n}); }
int gui_combo_box(const GuiBox& box, const std::string& t, long n) { return active_box_op(122, box, {t, n}); }
int gui_radio_button(const GuiBox& box, const std::string& t, long n) { return active_box_op(123, box, {t, n}); }
int gui_list_view(const GuiBox& box, const std::string& t, long n) { return active_box_op(157, box, {t, n}); }
int gui_rich_edit_box(const GuiBox& box, const std::string& t, long n) { return active_box_op(164, box, {t, n}); }

int gui_get_number(long object, int64_t* number) {
    if (!g.active) return GUI_NO_CLIENT;
    send(111, {object});
    return two_field_number(number);
}

int gui_set_help(const std::string& text, long n) { return active_op(114, {text, n}); }
int gui_enable_object(long object, long flag) { return active_op(117, {object, flag}, Reply::UnlessUser); }
int gui_set_focus(long object) { return active_op(118, {object}, Reply::UnlessUser); }
int gui_add_menu(const std::string& t1, const std::string& t2, long a, long b, long c) {
    return active_op(119, {t1, t2, a, b, c});
}
int gui_set_number(long object, long value) { return active_op(121, {object, value}, Reply::UnlessUser); }
int gui_add_item(long object, long position, const std::string& text) {
    return active_op(124, {object, position, text}, Reply::UnlessUser);
}
int gui_delete_item(long object, long position) { return active_op(125, {object, position}, Reply::UnlessUser); }

int gui_show_object(long object, long flag) {
    if (!g.active) return GUI_NO_CLIENT;
    uNT_flush_terminal();
    send(128, {object, flag});
    return 0;
}

// The outside edit is told as operation 128 on object 0 (the session itself):
// 1 as it begins, 0 when it ends.
int gui_edit_notice(int begin) { return gui_show_object(0, begin ? 1 : 0); }

int gui_set_text(long object, const std::string& text) {
    if (!g.active) return GUI_NO_CLIENT;
    if (g.version >= 307 && text.size() >= static_cast<size_t>(kLongText)) {
        uNT_collect_begin();
        gui_begin(146);
        gui_put_number(object);
        gui_close();
        gui_send_block(text.data(), static_cast<int>(text.size()));
        uNT_collect_end();
        return reply(Reply::UnlessUser);
    }
    send(120, {object, text.substr(0, kTextMax)});
    return reply(Reply::UnlessUser);
}

int gui_get_text(long object, std::string& out, int max) {
    out.clear();
    if (!g.active) return GUI_NO_CLIENT;
    if (max <= 0) return 0;
    send(110, {object});
    const int want = g.version >= 320 ? 3 : 2;
    std::string f[3];
    if (gui_read_reply(f, want) != want) return GUI_FAILED;
    if (g.version < 307) {
        out = f[1].substr(0, static_cast<size_t>(max - 1));
        return static_cast<int>(number_of(f[0]));
    }
    const long count = number_of(f[1]);
    if (count < 0) return GUI_FAILED;
    const long take = count < max ? count : max;
    if (!gui_read_block(out, take)) return GUI_FAILED;
    if (count > take && !gui_skip_block(count - take)) return GUI_FAILED;
    if (want == 3 && f[2] == "1") {
        // The text itself is hexadecimal: decoded in place.
        std::string decoded;
        if (!gui_hex_decode(decoded, out.data(), static_cast<int>(out.size() & ~static_cast<size_t>(1))))
            return GUI_FAILED;
        out = decoded;
    }
    return 0;
}

int gui_object_create(const GuiBox& box, const std::string& t1, const std::string& t2, const std::string& data,
                      long n) {
    if (!g.active) return GUI_NO_CLIENT;
    if (g.version >= 308) {
        send_box(132, box, {t1, t2, "", n});
        gui_send_block(data.data(), static_cast<int>(data.size()));
    } else {
        send_box(132, box, {t1, t2, data.substr(0, kTextMax), n});
    }
    return gui_read_status();
}

int gui_object_call(long object, const std::string& member, const std::string& kind, GuiParamList& list) {
    if (!g.active) return GUI_NO_CLIENT;
    uNT_collect_begin();
    uNT_flush_terminal();
    gui_begin(135);
    gui_put_number(object);
    gui_put_string(member);
    gui_put_string(kind);
    gui_close();
    gui_param_send(list, false);
    uNT_collect_end();
    if (!kind.empty() && kind.back() == 'Q') return gui_status();
    int status = gui_read_status();
    if (status == 20) status = 0;
    if (status != 0) return status;
    return gui_param_receive(list) ? 0 : GUI_FAILED;
}

int gui_object_event(long object, const std::string& t1, long n, const std::string& t2) {
    uNT_flush_terminal();
    if (!g.active) return GUI_NO_CLIENT;
    send(142, {object, t1, n, t2});
    return gui_status();
}

int gui_get_extra_info(long a, long b, std::string& out, int max) {
    out.clear();
    if (gui_client_version() < 306) return GUI_NO_CLIENT;
    send(144, {a, b});
    std::string f[2];
    if (gui_read_reply(f, 2) != 2) return GUI_FAILED;
    const long code = number_of(f[0]);
    if (code != 23) {
        out = f[1].substr(0, max > 0 ? static_cast<size_t>(max) : 0);
        return static_cast<int>(code);
    }
    const long count = number_of(f[1]);
    if (count < 0) return 4;
    const long take = count < max ? count : (max > 0 ? max : 0);
    if (!gui_read_block(out, take)) return 4;
    if (count > take && !gui_skip_block(count - take)) return 4;
    return 0;
}

int gui_set_extra_info(long a, long b, const std::string& text) {
    if (gui_client_version() < 306) return GUI_NO_CLIENT;
    send(145, {a, b, text});
    return gui_status();
}

int gui_get_colour(long a, long b, int64_t* colour) {
    if (!g.active || g.version < 315) return GUI_NO_CLIENT;
    send(152, {a, b});
    return two_field_number(colour);
}

int gui_set_colour(long a, long b, long c) {
    if (!g.active || g.version < 315) return GUI_NO_CLIENT;
    send(153, {a, b, c});
    return reply(Reply::UnlessUser);
}

int gui_set_length(long object, long length) {
    if (!g.active || g.version < 316) return GUI_NO_CLIENT;
    send(154, {object, length});
    return reply(Reply::UnlessUser);
}

int gui_hotspot_attributes(const std::string& t1, const std::string& t2, const std::string& t3,
                           const std::string& t4) {
    if (!g.active) return GUI_NO_CLIENT;
    if (g.version < 317) return 0;
    send(155, {t1, t2, t3, t4});
    return gui_status();
}

int gui_object_type(long object, int64_t* type) {
    if (!g.active) return GUI_NO_CLIENT;
    if (g.version < 318) return 0;
    send(156, {object});
    return two_field_number(type);
}

int gui_add_column(long a, long b, const std::string& t, long c, long d) { return active_op(158, {a, b, t, c, d}); }
int gui_add_list_item(long a, long b, const std::string& t, long c, const std::string& data) {
    return active_op(159, {a, b, t, c, gui_hex_encode(data.data(), static_cast<int>(data.size()))});
}
int gui_add_list_subitem(long a, long b, long c, const std::string& t) { return active_op(160, {a, b, c, t}); }
int gui_begin_update(long object) { return active_op(161, {object}); }
int gui_end_update(long object) { return active_op(162, {object}); }
int gui_clear_hotspots() { return active_op(99, {}); }

// ---- Menus ----

int gui_menu_create(const std::string& first_name, const std::string& second_name, int kind,
                    const std::string& title, const std::vector<std::string>& first,
                    const std::vector<std::string>& second) {
    if (!gui_session()) return GUI_NO_CLIENT;
    uNT_flush_terminal();
    int op = 42;
    if (kind == 1) {
        op = 41;
    } else if (g.active) {
        const char* fast = uGENV_ov_getenv("BBGUIFASTMENU");
        op = fast && (fast[0] == 'N' || fast[0] == 'n') ? 42 : 131;
    }
    gui_begin(op);
    gui_put_string(upper_case(second_name));
    gui_put_string(upper_case(first_name));
    gui_put_string(title);
    if (op != 131) {
        for (const std::string& t : first) gui_put("I" + t + ";");
        for (const std::string& t : second) gui_put("D" + t + ";");
        gui_end();
        return op == 41 ? gui_read_status() : gui_status();
    }
    gui_end();
    uNT_flush_terminal();
    int status = gui_status();
    if (status != 0) return status;
    std::string items;
    for (size_t i = 0; i < first.size() || i < second.size(); ++i) {
        if (i < first.size()) items += "I" + first[i] + ";";
        if (i < second.size()) items += "D" + second[i] + ";";
    }
    gui_send_block(items.data(), static_cast<int>(items.size()));
    status = gui_status();
    if (status != 0) return status;
    return gui_status();
}

int gui_menu_delete(const std::string& name) {
    if (!gui_session()) return GUI_NO_CLIENT;
    send(44, {upper_case(name)});
    return gui_status();
}

int gui_menu_function_key(const std::string& name, int key, int value) {
    if (!gui_session()) return GUI_NO_CLIENT;
    if (key < 25 || key > 39) {
        send(45, {upper_case(name), key, value});
        return gui_status();
    }
    const int code = key + 176;
    std::string text;
    char hex[8];
    int length = 0;
    const unsigned char* found = uKBD_find_input(code, &length);
    const std::string sequence = found && length > 0 ? std::string(reinterpret_cast<const char*>(found), static_cast<size_t>(length)) : std::string();
    if (sequence.empty()) {
        std::snprintf(hex, sizeof hex, "\\%X", code);
        text = hex;
    } else {
        for (unsigned char c : sequence) {
            if (std::isalnum(c) || std::ispunct(c) || c == ' ') {
                text += static_cast<char>(c);
            } else {
                std::snprintf(hex, sizeof hex, "\\%X", c);
                text += hex;
            }
        }
    }
    send(45, {upper_case(name), key, value, text});
    return gui_status();
}

int gui_menu_action(const std::string& name, int* value, int* second, std::string* text, int max) {
    if (!gui_session()) return GUI_NO_CLIENT;
    uNT_flush_terminal();
    send(49, {upper_case(name), value ? *value : 0});
    const int status = gui_read_status();
    if (status != 0) return status;
    std::string f[4];
    if (gui_read_user_reply(f, 4) != 4) return GUI_NO_REPLY;
    if (value) *value = static_cast<int>(number_of(f[1]));
    if (second) *second = static_cast<int>(number_of(f[2]));
    if (text) *text = f[3].substr(0, max > 0 ? static_cast<size_t>(max) : 0);
    return static_cast<int>(number_of(f[0]));
}
