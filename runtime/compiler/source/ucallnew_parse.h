// uCALLnew, statement parsers: the statement that begins with a CALL-function
// name and the $CALL statement, into a CALL statement node (kind 170) with its
// argument list. The registry is reached through the CALL registry hooks.
// Calls uTOK, uREXP, uSYNTREE and the translation error.
#pragma once

// The statement parser's current token is the CALL-function token, or $CALL;
// each returns the index behind the CALL statement node.
int uCALLnew_parse_call();
int uCALLnew_parse_call_expression();
