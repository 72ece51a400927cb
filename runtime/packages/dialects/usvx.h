// uSVX: the Sorvex compatibility package. For now only its process-wide switch,
// the Sorvex mode flag that the tokeniser, parsers and other core modules read;
// the package itself (names, dispatch, start-up) builds on this.
#pragma once

// Non-zero while the Sorvex dialect is on.
int uSVX_mode();
void uSVX_set_mode(int on);
