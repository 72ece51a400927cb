/* A user library that calls the SQL functions kelm exports: the package "SQLX"
 * with XMONEY (decimal text and scale to 8 record bytes, store_money), XLOAD
 * (record bytes and scale to decimal text, load_money) and XQUERY (logs on to
 * a data source, selects 41 into an N4 layout through the ODBC functions,
 * logs off, and gives the value or the failing step as a negative number). */
#include <string.h>

#include "kelm_odbc.h"
#include "kelm_userdll.h"

#define EXPORT __attribute__((visibility("default")))

static const UserDllCallbackTable* kelm;

/* String argument i as a NUL-terminated text in buf. */
static char* text_arg(int32_t i, char* buf, int32_t size) {
    int32_t n = kelm->arg_length(i);
    if (n > size - 1) n = size - 1;
    memcpy(buf, kelm->arg_string(i), (size_t)n);
    buf[n] = 0;
    return buf;
}

static void put_text(int32_t i, const char* bytes, int32_t n) {
    int32_t room = kelm->arg_string_var(i);
    if (n > room) n = room;
    memcpy(kelm->arg_string(i), bytes, (size_t)n);
    kelm->set_string_length(i, n);
}

static int32_t query(char* dsn) {
    unsigned char layout[KELM_ODBC_DESCRIPTOR_SIZE] = {0};
    unsigned short length = 4;
    unsigned char row[4] = {0};
    int32_t value;
    int cursor;
    memcpy(layout, &length, 2);
    layout[2] = 2; /* unsigned number */
    if (ODBC_Logon(dsn, "", "") != 0) return -1;
    cursor = ODBC_Sql("SELECT 41", 0, 0, 1, layout);
    if (cursor < 0) return -2;
    if (ODBC_Exec(cursor, 0) != 0) return -3;
    if (ODBC_Fetch(cursor, row) != 0) return -4;
    value = (int32_t)load_uinteger(row, 4);
    if (ODBC_Exec(5000, 0) != -1 || ODBC_Logoff_ConnID(77) != -1) return -5; /* numbers out of range */
    if (ODBC_Logoff() != 0) return -6;
    return value;
}

static void dispatch(void) {
    char text[256];
    unsigned char bytes[8];
    switch (kelm->function_code()) {
    case 0: /* XMONEY text, scale, var */
        store_money(text_arg(1, text, sizeof text), bytes, 8, kelm->arg_number(2));
        put_text(3, (const char*)bytes, 8);
        break;
    case 1: { /* XLOAD bytes, scale, var */
        int32_t n = kelm->arg_length(1);
        char out[24] = {0};
        if (n > 8) n = 8;
        memcpy(bytes, kelm->arg_string(1), (size_t)n);
        load_money(out, bytes, n, kelm->arg_number(2));
        put_text(3, out, (int32_t)strlen(out));
        break;
    }
    case 2: /* XQUERY dsn, v */
        kelm->set_number(2, query(text_arg(1, text, sizeof text)));
        break;
    default:
        kelm->bad_function();
    }
    kelm->call_return();
}

static const char* const names[] = {"XMONEY", "XLOAD", "XQUERY"};

EXPORT int UserDllSystemInit(const UserDllCallbackTable* table) {
    if (table->size < sizeof(UserDllCallbackTable)) return 0;
    kelm = table;
    return 1;
}

EXPORT void UserDllInit(void) {
    if (kelm->register_package("SQLX", dispatch, 3, names) != 0) kelm->put_string("SQLX REFUSED\n");
}
