// svdata: service values between the framework's text form (a NUL-terminated
// text per value) and a BASIC record (fixed-length fields, numbers as
// big-endian scaled integers). The framework's item description and its
// zero-run codec come in through SvdataCalls, so this module binds nothing.
#pragma once
#include <cstdint>
#include <string>

struct SvdataItem;   // the framework's DataItemDescriptor, never looked into here

struct SvdataCalls {
    // The item's type, length and decimals (SVCDINFO); false when missing.
    bool (*describe)(const SvdataItem* item, int* type, int* length, int* scale) = nullptr;
    void (*bin_to_str)(const char* data, int length, char* out) = nullptr;   // BinToStr
    int (*str_to_bin)(const char* text, char* buffer, int capacity) = nullptr;  // StrToBin
};

// Size of the record field of an item (0 for a type that is not converted).
int svdata_field_size(int type, int length, int numeric_size);

// Text to record field at dest (room bytes there); the record bytes the field
// takes, whatever fitted. Binary values are decoded when escaped.
int svdata_text_to_item(const SvdataCalls& calls, const char* text, char* dest, int room, int type, int length,
                        int scale, bool escaped, int numeric_size);
// Record field (avail bytes at src, the rest reads as zero) to text appended
// to out; the record bytes the field takes.
int svdata_item_to_text(const SvdataCalls& calls, const char* src, int avail, std::string& out, int type,
                        int length, int scale, bool escaped, int numeric_size);

// The list walks over count items: texts (each NUL-ended, `list` bytes in all)
// into a record, and a record into texts; both escaped, both bounded by the
// list's and the record's lengths.
std::string svdata_list_to_record(const SvdataCalls& calls, const char* list, int list_length,
                                  const SvdataItem* const* items, int count, int numeric_size);
std::string svdata_record_to_list(const SvdataCalls& calls, const char* record, int record_length,
                                  const SvdataItem* const* items, int count, int numeric_size);

// The numeric conversions themselves (exposed for the tests): text to scaled
// integer and back, for a numeric size of 0 (32 bits, floating read) or 4, 6, 8.
int64_t svdata_text_to_number(const char* text, int scale, int numeric_size);
std::string svdata_number_to_text(int64_t value, int scale, int numeric_size);
