// Printer definition files (BBPDF): for each printer type its set-up and reset
// sequences and up to 20 numbered sequences @(-100) to @(-119). Offers the
// loader the channel set-up calls at start-up and the sequence lookup the
// printer channels and PRINT use.
#pragma once

// Kinds of pdf_sequence.
enum : int { PDF_NUMBERED = 0, PDF_INIT = 1, PDF_TERM = 2 };
// Room a pdf_sequence buffer needs: a value is at most 255 bytes.
constexpr int PDF_SEQUENCE_MAX = 256;

// 0, or -1 after "\nBBPDF failed %d\n" on standard output: -1 for a file that
// cannot be read or holds no type line, the line number of a line that cannot
// be parsed, or for a line longer than 499 characters the number of lines
// before it. A load replaces the definitions of an earlier one.
int pdf_load(const char* path);
// The bytes of a printer type's sequence (kind PDF_INIT, PDF_TERM, or PDF_NUMBERED
// with n from 100 to 119) into buffer (PDF_SEQUENCE_MAX bytes; its first byte is
// set to 0 first): the length, 0 when the sequence is not defined, -1 when no
// printers are loaded, the type is unknown or the kind is another.
int pdf_sequence(int printer_type, int n, unsigned char* buffer, int kind);
// Forgets the loaded definitions.
void pdf_free();
