// uB32syn: until the B32 constructs are built, their statements are recognised
// and refused with translation error 25 (recognised, not supported); the B32
// form of $SORT needs the B32 module and is error 2 without it. Start-up puts
// these into the parsers' hooks (parse_hooks).
#include "ub32syn.h"
#include "kelm_control.h"


int uB32syn_parse_statement(int) { UNITRAN_translation_error(ERR_25_CANNOT_TRANSLATE); }
int uB32syn_parse_do_while() { UNITRAN_translation_error(ERR_25_CANNOT_TRANSLATE); }
int uB32syn_parse_do_until() { UNITRAN_translation_error(ERR_25_CANNOT_TRANSLATE); }
int uB32syn_parse_loop() { UNITRAN_translation_error(ERR_25_CANNOT_TRANSLATE); }
int uB32syn_parse_sort() { UNITRAN_translation_error(ERR_2_SYNTAX); }
int uB32syn_parse_date_function() { UNITRAN_translation_error(ERR_25_CANNOT_TRANSLATE); }
