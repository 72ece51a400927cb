// kzweb_relay: records and the line buffer of service mode.
#include "kzweb_relay.h"

#include <cstdio>
#include <cstring>

namespace {

void copy_cut(char* dest, size_t size, const std::string& text) {
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

constexpr int kScreenRows = 24;

}  // namespace

KzScreenRecord kzweb_record(int code, int a, int b, int c, int32_t d, const std::string& text1,
                            const std::string& text2) {
    KzScreenRecord r;
    r.code = static_cast<int16_t>(code);
    r.a = static_cast<int16_t>(a);
    r.b = static_cast<int16_t>(b);
    r.c = static_cast<int16_t>(c);
    r.d = d;
    copy_cut(r.text1, sizeof r.text1, text1.c_str());
    copy_cut(r.text2, sizeof r.text2, text2.c_str());
    return r;
}

int kzweb_send_record(const EzoCalls& ezo, const KzScreenRecord& r) {
    if (!ezo.wait || ezo.wait() != 0) {
        if (ezo.return_error) ezo.return_error("ezoWait failed for ProcessScreen", 0);
        return -1;
    }
    const void* values[] = {&r.code, &r.a, &r.b, &r.c, &r.d, r.text1, r.text2};
    for (const void* v : values) ezo.store_bin_param(v);
    if (const int e = ezo.last_param_error(); e != 0) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "Error returning result set parameters for ProcessScreen. Error = %d Parameter = %d", e,
                      ezo.last_param_number());
        ezo.return_error(text, 0);
        return -1;
    }
    return ezo.return_rset();
}

void KzTextBuffer::next_row() {
    column_ = 0;
    if (++row_ >= kScreenRows) row_ = kScreenRows - 1;
}

int KzTextBuffer::send_text(int attribute) {
    int flags = flags_ | ((attribute & 0x0F) << 2) | ((attribute & 0x80) ? 0x40 : 0);
    const KzScreenRecord r = kzweb_record(1, row_, column_, static_cast<int>(text_.size()), flags, text_);
    const int result = send_(r, context_);
    column_ += static_cast<int>(text_.size());
    text_.clear();
    flags_ = 0;
    return result;
}

int KzTextBuffer::flush(int attribute) {
    if (text_.empty() && !(flags_ & 3)) return 0;
    return send_text(attribute);
}

int KzTextBuffer::put_char(char c, int attribute) {
    if (c == '\n') {
        const int r = flush(attribute);
        next_row();
        return r;
    }
    int r = 0;
    if (!text_.empty() && column_ + static_cast<int>(text_.size()) >= columns_) {
        // The line reached the right edge (wherever it began): it goes out and
        // this character starts a row down.
        r = send_text(attribute);
        next_row();
    }
    text_.push_back(c);
    return r;
}

void KzTextBuffer::note_goto(int row, int column) {
    row_ = row > 0 ? row - 1 : 0;
    column_ = column > 0 ? column - 1 : 0;
}

void KzTextBuffer::note_clear() {
    flags_ |= 1;
    text_.clear();
    row_ = column_ = 0;
}
