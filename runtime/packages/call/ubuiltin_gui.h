// The built-in GUIX: a graphical-client operation with a ready parameter text.
#pragma once

// GUIX operation, text [, status]: the status gets the raw command's result
// (12 without a graphical client).
void uBUILTIN_guix();
