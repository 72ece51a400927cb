// The ODBC value converters: one record field to the driver's bound form and
// one fetched column back to record form (kelm_odbc.h declares the 14 exported
// converters), and the per-kind rules that apply them to a parameter place or
// from a column place. Calls the C library and the process environment only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kelm_odbc.h"

enum OdbcFieldKind : uint8_t {
    ODBC_KIND_FIXED_TEXT = 1,
    ODBC_KIND_UNSIGNED = 2,
    ODBC_KIND_SIGNED = 3,
    ODBC_KIND_MONEY = 4,
    ODBC_KIND_VARIABLE_TEXT = 5,
    ODBC_KIND_DATE = 6,
    ODBC_KIND_JDATE = 7,
    ODBC_KIND_DATE_TIME = 8,
    ODBC_KIND_XTIME = 9,
    ODBC_KIND_BOOLEAN = 10,
};

// One 6-byte field descriptor, read from and written to its place in a layout.
struct OdbcField {
    uint16_t length = 0;
    uint8_t kind = 0;
    uint8_t decimals = 0;
    uint8_t null_flag = 0;
    uint8_t fill = ' ';
};
OdbcField odbc_field_at(const unsigned char* layout, int index);
void odbc_put_field(unsigned char* layout, int index, const OdbcField& f);
void odbc_set_null_flag(unsigned char* layout, int index, bool on);

constexpr int ODBC_DECIMALS_MAX = 10;
constexpr int ODBC_MONEY_TEXT = 24;   // a money or date text place without its NUL
constexpr int ODBC_DATE_TEXT = 23;

// Kinds 2 and 3 travel as a 32-bit integer when they have no decimals and at
// most 4 bytes, otherwise as a double.
bool odbc_integer_form(const OdbcField& f);

// The trim rules of variable text, set by the ODBC layer.
struct OdbcTextRules {
    bool compat = false;        // DMQTOODBC: NUL is the trailing character of variable text
    bool trim_varchar = false;  // TRUNCATEVARCHAR
};

// Record field to parameter place (the place is as large as the layer lays it out).
void odbcconv_to_parameter(const OdbcField& f, const unsigned char* field, unsigned char* place,
                           const OdbcTextRules& rules);
// Column place to record field; indicator < 0 is NULL.
void odbcconv_from_column(const OdbcField& f, const unsigned char* place, int64_t indicator,
                          unsigned char* field, const OdbcTextRules& rules);

// The lookups of ExportUS and ExportUSOut are made once; tests forget them.
void odbcconv_forget_environment();
