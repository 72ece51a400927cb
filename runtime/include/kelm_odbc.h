/* The SQL functions that kelm exports to code loaded into its process (user
 * libraries): the ODBC layer's 22 functions over connections 0-9 and cursors
 * 0-1023, and the 14 converters between a record field and the driver's form.
 * Plain C, so that a library can be written in C or C++ against it.
 *
 * Texts are NUL-terminated; records and layouts are byte arrays. A layout is
 * an array of 6-byte field descriptors: u16 field length (machine order), kind
 * (1 fixed text, 2 unsigned number, 3 signed number, 4 money, 5 variable text,
 * 6 date, 7 J date, 8 date and time, 9 X time, 10 boolean), decimals or scale
 * (0-10), null flag, fill character. The layer keeps the caller's layouts by
 * reference: they must live as long as the cursor and stay writable (the null
 * flags are written into them). Numbers in records are big-endian. The
 * functions that reach the driver answer -1 while the ODBC libraries are not
 * loaded. */
#ifndef KELM_ODBC_H
#define KELM_ODBC_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
    KELM_ODBC_CONNECTIONS = 10,
    KELM_ODBC_CURSORS = 1024,
    KELM_ODBC_DESCRIPTOR_SIZE = 6
};

/* Connections: 0 logged on, 3 the connection number is in use, -1 failure.
 * The password is used for the logon only and not kept. */
int ODBC_Logon(char* data_source, char* user, char* password);
int ODBC_Logon_ConnID(char* data_source, char* user, char* password, int connection);
int ODBC_Logoff(void);
int ODBC_Logoff_ConnID(int connection);

/* Prepares a statement whose values are "?" markers: the cursor number, or -1. */
int ODBC_Sql(char* statement, int parameters, unsigned char* parameter_layout, int columns,
             unsigned char* column_layout);
int ODBC_Sql_ConnID(char* statement, int parameters, unsigned char* parameter_layout, int columns,
                    unsigned char* column_layout, int connection);
int ODBC_Sql_Name(char* statement, int parameters, unsigned char* parameter_layout, int columns,
                  unsigned char* column_layout, char* cursor_name);

int ODBC_Exec(int cursor, unsigned char* record);
/* 0 a row, 1 a row with a warning, -1 no more rows (the record untouched), -2 error. */
int ODBC_Fetch(int cursor, unsigned char* record);
int ODBC_DeleteCursor(int cursor);
int ODBC_RowCount(int cursor, int* count);
int ODBC_SetNull(int cursor, int parameter);
int ODBC_CheckNull(int cursor, int column);
int ODBC_LastRecno(int cursor, int* record_number);

/* The top driver error, taken off the stack: "state:message" into destination
 * (NUL-terminated, at most length-1 characters), the native code into *code. */
char* ODBC_ErrorMessage(char* destination, int length, int* code);
int ODBC_Errors(char* message, int message_length, char* state, int state_length, int* code);

int ODBC_Commit(void);
int ODBC_Rollback(void);
int ODBC_Trbegin(void);
int ODBC_Commit_ConnID(int connection);
int ODBC_Rollback_ConnID(int connection);
int ODBC_Trbegin_ConnID(int connection);

/* Driver form to record form (n bytes, 1-8; decimals and scales 0-10). */
void store_uinteger(unsigned value, unsigned char* destination, int n);
void store_sinteger(int value, unsigned char* destination, int n);
void store_udecimal(double value, unsigned char* destination, int n, int decimals);
void store_sdecimal(double value, unsigned char* destination, int n, int decimals);
int store_money(char* text, unsigned char* destination, int n, int scale);
void store_date(char* text, unsigned char* destination, int kind);
void store_bool(char* text, unsigned char* destination);

/* Record form to driver form; the text destinations hold 24 bytes. */
unsigned load_uinteger(unsigned char* source, int n);
int load_sinteger(unsigned char* source, int n);
double load_udecimal(unsigned char* source, int n, int decimals);
double load_sdecimal(unsigned char* source, int n, int decimals);
char* load_money(char* destination, unsigned char* source, int n, int scale);
char* load_date(char* destination, unsigned char* source, int kind);
void load_bool(char* destination, unsigned char* source);

#ifdef __cplusplus
}
#endif

#endif /* KELM_ODBC_H */
