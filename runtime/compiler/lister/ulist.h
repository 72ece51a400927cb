// LIST, LISTH and ERASE: the range, the destination (terminal, file, printer),
// the listing header and the form-feed and spooling rules; the clearing of the
// program store for RENUM and EDIT. Calls the lister driver and the path layer.
#pragma once
#include <cstdint>
#include <cstdio>

int ulist_list_terminal();      // handler of LIST
int ulist_list_file();          // handler of LIST1
// Reads the range operands at the code pointer and lists to the stream.
void ulist_list_range(FILE* destination, bool debugger);
void ulist_header(FILE* destination);
int ulist_erase();              // handler of ERASE
int ulist_erase_kelm();         // handler of ERASEKELM
void ulist_erase_numbers(int32_t first, int32_t last, bool translation, bool error);
void ulist_erase_range(int32_t first_index, int32_t last_index, bool translation, bool error);
void ulist_clear_program();
void ulist_read_newlist();
bool ulist_new_list();          // BBNEWLIST is "Y": listings show line ordinals
bool ulist_to_file();

// Extended-opcode handlers: LIST, LIST1, ERASE and ERASEKELM.
int uOP_LIST();
int uOP_LIST1();
int uOP_ERASE();
int uOP_ERASEKELM();
// Puts them into the engine's opcode table (at start-up).
void ulist_register_handlers();
