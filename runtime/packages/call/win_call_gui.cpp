// The WINDOWS package's control functions: owns no state. Offers
// win_call_gui.h. Calls the CALL argument interface, the client's operations
// (gui.h), the text preparation (gui_text.h), the package's translation
// flags (win_gui.h) and, in service mode, the service records.
#include "win_call_gui.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gui.h"
#include "gui_text.h"
#include "scr.h"
#include "service_hooks.h"
#include "ucallnew.h"
#include "win_gui.h"

namespace {

int args() { return uCALLnew_arg_count(); }
std::string text(int i) { return i <= args() ? uCALLnew_arg_text(i) : std::string(); }
long number(int i) { return i <= args() ? uCALLnew_arg_number(i) : 0; }

// A text the client shows: through the output translation when it is on.
std::string mapped(int i, bool keep_bar = false) {
    const std::string t = text(i);
    return wingui_output_translation() ? gui_map_out(t, false, keep_bar) : t;
}
std::string in_mapped(const std::string& t, bool format_kept = false) {
    return wingui_input_translation() ? gui_map_in(t, format_kept) : t;
}

GuiBox box() { return GuiBox{number(1), number(2), number(3), number(4), number(5)}; }

// A string variable's text written back, cut to its capacity.
void store_text(int i, const std::string& t) {
    if (i > args()) return;
    const int32_t type = uCALLnew_arg_type(i);
    if (type != CALL_ARG_STRING_VARIABLE && type != CALL_ARG_STRING_PART) return;
    const int32_t room = uCALLnew_arg_string_var(i);
    const int32_t n = static_cast<int32_t>(t.size()) < room ? static_cast<int32_t>(t.size()) : room;
    uCALLnew_write_string(i, t.data(), n > 0 ? n : 0);
}
int capacity(int i) { return i <= args() ? uCALLnew_arg_string_var(i) : 0; }

int set_gui_option() {
    const int option = static_cast<int>(number(1));
    const std::string value = text(2);
    if (option == 51) {
        GuiTranslation t{wingui_input_translation(), wingui_output_translation()};
        const int r = gui_translation_option(value, t);
        wingui_set_translation(t.input, t.output);
        return r;
    }
    return gui_set_option(option, gui_prepare_option(option, value, wingui_output_translation()));
}

int get_gui_option() {
    const int option = static_cast<int>(number(1));
    std::string out;
    const int r = gui_get_option(option, out, capacity(2));
    if (option == 12 || option == 13 || option == 38) out = in_mapped(out);
    else if (option == 39 || option == 40) out = in_mapped(out, true);
    store_text(2, out);
    return r;
}

// AXCALL (56), AXSET (57), AXGET (58): the argument list, the call, the values back.
int component_call(int n) {
    const long object = number(1);
    const std::string member = text(2);
    std::string prefix = n == 57 ? "PP" : n == 58 ? "PG" : "";
    GuiParamList list;
    std::vector<int> by_reference;   // argument positions of the by-reference items, in list order
    auto add = [&](int i, bool as_index) {
        const int32_t type = uCALLnew_arg_type(i);
        bool ok = true;
        if (type == CALL_ARG_NUMERIC_VARIABLE && !as_index) {
            ok = gui_param_add_int(list, uCALLnew_arg_number(i), true);
            if (ok) by_reference.push_back(i);
        } else if (type == CALL_ARG_NUMERIC_VARIABLE || type == CALL_ARG_NUMBER) {
            ok = gui_param_add_int(list, uCALLnew_arg_number(i), false);
        } else if (type == CALL_ARG_STRING_VARIABLE && !as_index) {
            ok = gui_param_add_text(list, mapped(i), true);
            if (ok) by_reference.push_back(i);
        } else if (type == CALL_ARG_STRING || type == CALL_ARG_STRING_PART || type == CALL_ARG_STRING_VARIABLE) {
            ok = gui_param_add_text(list, mapped(i), false);
        }
        return ok;   // elements and labels are left out
    };
    // The return item (AXCALL, AXGET) goes last, as the placeholder the value comes back into.
    int return_type = 6;
    if (n != 57) {
        const int32_t type = 3 <= args() ? uCALLnew_arg_type(3) : CALL_ARG_NUMBER;
        if (type == CALL_ARG_NUMERIC_VARIABLE) return_type = 2;
        else if (type == CALL_ARG_STRING_VARIABLE) return_type = 4;
        else if (type == CALL_ARG_NUMBER || type == CALL_ARG_STRING || type == CALL_ARG_STRING_PART) prefix += "Q";
        else return 14;
    }
    if (n == 57) {
        for (int i = 5; i <= args() && list.items.size() < GUI_PARAM_CAPACITY; ++i) add(i, true);
        if (list.items.size() < GUI_PARAM_CAPACITY) add(3, false);
    } else {
        for (int i = 5; i <= args() && list.items.size() < GUI_PARAM_CAPACITY; ++i) add(i, n == 58);
    }
    if (return_type != 6 && !gui_param_add_placeholder(list, return_type)) return 3;
    const int r = gui_object_call(object, member, prefix, list);
    if (r != 0 || (!prefix.empty() && prefix.back() == 'Q')) return r;
    size_t k = 0;
    for (GuiParam& p : list.items) {
        if (p.placeholder) continue;
        if (!p.by_reference) continue;
        const int i = k < by_reference.size() ? by_reference[k] : 0;
        ++k;
        if (!p.returned || i == 0) continue;
        if (p.type == GUI_P_TEXT) store_text(i, in_mapped(p.text));
        else uCALLnew_set_number64(i, p.number);
    }
    if (GuiParam* ret = gui_param_find_placeholder(list); ret && ret->returned) {
        if (return_type == 4) store_text(3, in_mapped(ret->text));
        else uCALLnew_set_number64(3, ret->number);
    }
    return 0;
}

// Service mode: the control goes to the framework client as its record.
int send(int code, int a, int b, int c, long d, const std::string& t1, const std::string& t2 = {}) {
    return service_hooks().send_record(code, a, b, c, static_cast<int16_t>(d), t1.c_str(), t2.c_str()) ? 12 : 0;
}
std::string fields(std::initializer_list<long> values, const std::string& last = {}, bool with_last = false) {
    std::string t;
    for (long v : values) t += std::to_string(v) + ";";
    if (with_last) t += last + ";";
    return t;
}
// Asks the client (record, then its reply of the kind); the reply text.
int ask(int code, int c, const std::string& t1, int kind, std::string& reply, int room = 256) {
    if (service_hooks().send_record(code, 0, 0, c, 0, t1.c_str(), "")) return 12;
    std::vector<char> buffer(static_cast<size_t>(room > 0 ? room : 1) + 1, '\0');
    if (service_hooks().await_reply(kind, buffer.data(), static_cast<int>(buffer.size()))) return 12;
    reply = buffer.data();
    return 0;
}

// AXCREATE's licence and data parts: the text after "LIC:" (up to "DATA:" or
// the end) and after "DATA:" (up to "LIC:" or the end) of the raw text's first
// 135 characters, each at most 79 characters and without one trailing ":".
std::string raw_part(const std::string& raw, const char* tag, const char* other) {
    const std::string head = raw.substr(0, 135);
    const size_t at = head.find(tag);
    if (at == std::string::npos) return {};
    const size_t from = at + std::strlen(tag);
    const size_t end = head.find(other, from);
    std::string part = head.substr(from, end == std::string::npos ? std::string::npos : end - from);
    if (part.size() > 79) part.resize(79);
    if (!part.empty() && part.back() == ':') part.pop_back();
    return part;
}

// AXSET's property name (at most 132 bytes) with its argument places filled:
// what stands between "(" and ")" is dropped, and at each "," and ")" the next
// numeric argument from argument 5 on is written with that separator.
std::string filled_property(const std::string& name) {
    std::string out;
    int next = 5;
    bool inside = false;
    for (char c : name) {
        if (c == '(' && !inside) {
            inside = true;
            out += c;
        } else if (inside && (c == ',' || c == ')')) {
            const int i = next++;
            const int32_t type = i <= args() ? uCALLnew_arg_type(i) : CALL_ARG_LABEL;
            if (type == CALL_ARG_NUMERIC_VARIABLE || type == CALL_ARG_NUMBER)
                out += std::to_string(uCALLnew_arg_number(i)) + c;
            if (c == ')') inside = false;
        } else if (!inside) {
            out += c;
        }
        if (out.size() >= 132) break;
    }
    return out.substr(0, 132);
}

// The controls with a service record; WIN_GUI_NOT_MINE for the others (they
// go to the GUI operation, which gives 12 without a client).
int service_control(int n) {
    const auto p = [](int i) { return static_cast<int>(number(i)); };
    switch (n) {
    case 28:   // HOTSPOT
        return send(41, p(1) - 1, p(2) - 1, p(4), p(3), fields({number(7)}, text(8).substr(0, 119), true),
                    fields({number(5)}, text(6).substr(0, 99), true));
    case 33: {   // SETGUIOPT
        const int option = p(1);
        if (option == 51) return set_gui_option();
        return send(46, 0, 0, 0, 0, fields({option}), gui_prepare_option(option, text(2), wingui_output_translation()));
    }
    case 34: return send(29, p(2) - 1, p(3) - 1, p(5), number(8), fields({number(1), number(4)}, mapped(7), true), mapped(6));
    case 35: {
        const long flags = number(7);
        const std::string label = (flags & 32) ? text(6) : mapped(6);
        return send(24, p(2) - 1, p(3) - 1, p(5), flags, label,
                    fields({number(1), number(4)}, args() > 8 ? mapped(9) : std::string(), true));
    }
    case 37: case 39: case 49: case 50: {
        const int code = n == 37 ? 27 : n == 39 ? 26 : n == 49 ? 25 : 28;
        return send(code, p(2) - 1, p(3) - 1, p(5), number(7), fields({number(1), number(4)}), mapped(6, n == 49));
    }
    case 38: return send(32, 0, 0, 0, 0, fields({number(1)}));
    case 40: {   // GETTEXT
        std::string out;
        const int room = capacity(2);
        const int r = ask(35, room, fields({number(1)}), 3, out, room);
        if (r == 0) store_text(2, in_mapped(out));
        return r;
    }
    case 41: {   // GETNUMBER
        std::string out;
        const int r = ask(34, 0, fields({number(1)}), 2, out);
        uCALLnew_set_number64(2, r == 0 ? std::strtoll(out.c_str(), nullptr, 10) : -1);
        return r;
    }
    case 44: return send(33, 0, 0, 0, 0, fields({number(1), number(2)}));
    case 45: return send(36, 0, 0, 0, 0, fields({number(1)}));
    case 46:
        return send(40, 0, 0, 0, 0, mapped(1), fields({number(3), number(4), number(5)}, mapped(2), true));
    case 47: {
        const std::string t = mapped(2);
        return send(38, 0, 0, 0, 0, fields({number(1), static_cast<long>(t.size())}), t.substr(0, 255));
    }
    case 48: return send(37, 0, 0, 0, 0, fields({number(1), number(2)}));
    case 51: return send(30, 0, 0, 0, 0, fields({number(1), number(2)}), mapped(3));
    case 52: return send(31, 0, 0, 0, 0, fields({number(1), number(2)}));
    case 53: return send(39, 0, 0, 0, 0, fields({number(1), number(2)}));
    case 54: {   // GETGUIOPT
        const int option = p(1);
        std::string out;
        const int r = ask(45, 0, fields({option}), 5, out, capacity(2));
        if (r != 0) return r;
        if (option == 12 || option == 13 || option == 38) out = in_mapped(out);
        else if (option == 39 || option == 40) out = in_mapped(out, true);
        store_text(2, out);
        return 0;
    }
    case 55: {   // AXCREATE
        const std::string raw = text(8);
        return send(51, p(2), p(3), p(5), number(9), mapped(6),
                    fields({number(1), number(4)}) + text(7) + ";" + raw_part(raw, "LIC:", "DATA:") + ";" +
                        raw_part(raw, "DATA:", "LIC:") + ";");
    }
    case 56: return 0;   // AXCALL: nothing goes to this client
    case 57: {   // AXSET
        const int32_t type = args() >= 3 ? uCALLnew_arg_type(3) : CALL_ARG_LABEL;
        long form = -1;
        std::string value;
        if (type == CALL_ARG_NUMERIC_VARIABLE || type == CALL_ARG_NUMBER) {
            form = 0;
            value = std::to_string(uCALLnew_arg_number(3));
        } else if (type == CALL_ARG_STRING || type == CALL_ARG_STRING_VARIABLE || type == CALL_ARG_STRING_PART) {
            form = 1;
            value = mapped(3).substr(0, 258);
        }
        return send(52, 0, 0, 0, form, filled_property(text(2)), value);
    }
    case 62: case 64: {   // GETCOLOUR
        std::string out;
        const int r = ask(43, 0, fields({number(1), number(2)}), 4, out);
        uCALLnew_set_number64(3, r == 0 ? std::strtoll(out.c_str(), nullptr, 10) : -1);
        return r;
    }
    case 63: case 65: return send(44, 0, 0, 0, 0, fields({number(1), number(2), number(3)}));
    case 68:   // GETWOTYPE: type 0, result 1
        uCALLnew_set_number64(2, 0);
        return 1;
    case 75: return static_cast<int>(mapped(6).size());   // RICHEDITBOX: nothing sent
    default: return WIN_GUI_NOT_MINE;
    }
}

}  // namespace

int win_call_gui(int n) {
    if (scr_service_mode()) {
        const int r = service_control(n);
        if (r != WIN_GUI_NOT_MINE) return r;
    }
    switch (n) {
    case 28: return gui_hotspot(box(), text(6), number(7), text(8));
    case 29: {
        std::string name = text(1);
        int value = static_cast<int>(number(3));
        const int r = gui_file_browse(name, text(2), &value);
        if (r == 0) {
            store_text(1, name);
            uCALLnew_set_number(3, value);
        }
        return r;
    }
    case 33: return set_gui_option();
    case 34: return gui_text_box(box(), mapped(6), mapped(7), number(8));
    case 35: {
        const long flags = number(7);
        const std::string label = (flags & 32) ? text(6) : mapped(6);
        const std::string extra = args() > 8 ? mapped(9) : std::string();
        return gui_button(box(), label, flags, args() > 8 ? &extra : nullptr);
    }
    case 36: return gui_check_box(box(), mapped(6), number(7));
    case 37: return gui_list_box(box(), mapped(6), number(7));
    case 38: return gui_delete_object(number(1));
    case 39: return gui_edit_box(box(), mapped(6), number(7));
    case 40: {
        std::string out;
        const int r = gui_get_text(number(1), out, capacity(2));
        if (r == 0) store_text(2, in_mapped(out));
        return r;
    }
    case 41: {
        int64_t v = 0;
        const int r = gui_get_number(number(1), &v);
        uCALLnew_set_number64(2, v);
        return r;
    }
    case 42: {
        std::string t = text(1);
        const long mode = number(2);
        const int r = gui_dde_message(t, mode, capacity(1));
        if (r == 0 && mode != 1) store_text(1, t);
        return r;
    }
    case 43: return gui_set_help(text(1), number(2));
    case 44: return gui_enable_object(number(1), number(2));
    case 45: return gui_set_focus(number(1));
    case 46: return gui_add_menu(mapped(1), mapped(2), number(3), number(4), number(5));
    case 47: return gui_set_text(number(1), mapped(2));
    case 48: return gui_set_number(number(1), number(2));
    case 49: return gui_combo_box(box(), mapped(6, true), number(7));
    case 50: return gui_radio_button(box(), mapped(6), number(7));
    case 51: return gui_add_item(number(1), number(2), mapped(3));
    case 52: return gui_delete_item(number(1), number(2));
    case 53: return gui_show_object(number(1), number(2));
    case 54: return get_gui_option();
    case 55: return gui_object_create(box(), mapped(6), text(7), text(8), number(9));
    case 56:
    case 57:
    case 58: return component_call(n);
    case 59: return gui_object_event(number(1), text(2), number(3), mapped(4));
    case 60: return gui_set_extra_info(number(1), number(2), text(3));
    case 61: {
        std::string out;
        const int r = gui_get_extra_info(number(1), number(2), out, capacity(3));
        store_text(3, out);
        return r;
    }
    case 62:
    case 64: {
        int64_t v = 0;
        const int r = gui_get_colour(number(1), number(2), &v);
        uCALLnew_set_number64(3, v);
        return r;
    }
    case 63:
    case 65: return gui_set_colour(number(1), number(2), number(3));
    case 66: return gui_set_length(number(1), number(2));
    case 67:
        return gui_hotspot_attributes(text(1).substr(0, 99), text(2).substr(0, 14), text(3).substr(0, 14),
                                      text(4).substr(0, 14));
    case 68: {
        int64_t v = 0;
        const int r = gui_object_type(number(1), &v);
        uCALLnew_set_number64(2, v);
        return r;
    }
    case 69: return gui_list_view(box(), text(6), number(7));
    case 70: return gui_add_column(number(1), number(2), mapped(3), number(4), number(5));
    case 71: return gui_add_list_item(number(1), number(2), mapped(3), number(4), text(5));
    case 72: return gui_add_list_subitem(number(1), number(2), number(3), mapped(4));
    case 73: return gui_begin_update(number(1));
    case 74: return gui_end_update(number(1));
    case 75: return gui_rich_edit_box(box(), mapped(6), number(7));
    default: return WIN_GUI_NOT_MINE;
    }
}
