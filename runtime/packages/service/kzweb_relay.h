// kzweb_relay: the screen records of service mode and their text buffering,
// apart from the layers that call them: a record is seven values (code, A, B,
// C as 16-bit numbers, D as 32-bit, two NUL-terminated texts of 133 and 259
// bytes) stored through the svckit calls as one result row.
#pragma once
#include <cstdint>
#include <string>

#include "kzweb_request.h"

constexpr int KZWEB_TEXT1_BYTES = 133;
constexpr int KZWEB_TEXT2_BYTES = 259;

struct KzScreenRecord {
    int16_t code = 0, a = 0, b = 0, c = 0;
    int32_t d = 0;
    char text1[KZWEB_TEXT1_BYTES] = {};
    char text2[KZWEB_TEXT2_BYTES] = {};
};
// A record with its texts cut to 132 and 258 bytes.
KzScreenRecord kzweb_record(int code, int a, int b, int c, int32_t d, const std::string& text1 = {},
                            const std::string& text2 = {});

// Sends one record: ezoWait, the seven values, ezoReturnRset. 0 on success;
// a failure is answered with ezoReturnError and its text.
int kzweb_send_record(const EzoCalls& ezo, const KzScreenRecord& r);

// The text of one screen line, kept until it is sent as a code-1 record.
class KzTextBuffer {
public:
    // sends: where records go (0 success); columns: the screen's width.
    KzTextBuffer(int (*send)(const KzScreenRecord&, void*), void* context, int columns)
        : send_(send), context_(context), columns_(columns > 0 ? columns : 80) {}
    // Appends a character; a line feed sends and goes to column 0 of the next
    // row; text that reaches the right edge is sent there, wherever it began.
    // 0, or the failed send's result.
    int put_char(char c, int attribute);
    int flush(int attribute);                  // code 1 when text or flags are pending
    void note_goto(int row, int column);       // 1-based
    void note_clear();                         // flag bit 0, position 0,0
    void note_erase_eol() { flags_ |= 2; }
    void note_width(int setting) { flags_ = (flags_ & ~0x180) | (setting == 1 ? 0x100 : 0x80); }
    void set_columns(int columns) { columns_ = columns > 0 ? columns : 80; }
    int row() const { return row_; }
    int column() const { return column_; }
    const std::string& text() const { return text_; }

private:
    int send_text(int attribute);
    void next_row();
    int (*send_)(const KzScreenRecord&, void*);
    void* context_;
    int columns_;
    int row_ = 0, column_ = 0, flags_ = 0;
    std::string text_;
};
