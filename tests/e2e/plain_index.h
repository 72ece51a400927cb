// The BASIC lines that lay a new plain keyed index into channel 1 (file IDX):
// the header block by key length and capacity, then the root leaf holding only
// the sentinel. Used by the e2e tests that drive keyed files from a program.
#pragma once
#include <string>
#include <vector>

namespace e2e {

// Lines 1-13: channel 1 holds a plain index at byte 0 for keys of `key_length`
// bytes (entries of key_length+4 bytes, as many a node as fit in a block less
// its 8-byte head) whose primary area has `capacity` blocks and whose next new
// block is `next_new`; the root leaf holds only the sentinel. K$ is dimensioned
// to the key length, S$ is the key control string (lock name IDX), C$ a cursor.
inline std::vector<std::string> plain_index(int key_length, int capacity, int next_new = 2) {
    auto pair = [](int v) { return "CHR$(" + std::to_string(v / 256) + "),CHR$(" + std::to_string(v % 256) + ")"; };
    const int entry = key_length + 4;
    const int per_node = (512 - 8) / entry;
    return {
        "1 DIM H$(24),K$(" + std::to_string(key_length) + "),C$(544),S$(18)",
        "2 OPEN FILE(1,0)\"IDX\"",
        "3 H$=" + pair(entry) + "," + pair(per_node) + "," + pair(capacity) + "," + pair(next_new) + "," + pair(1) +
            "," + pair(per_node / 2),
        "4 H$=H$,CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(171),CHR$(205),CHR$(239),CHR$(1)",
        "5 WRITE FILE(1) H$",
        "6 POSITION FILE(1,512)",
        "7 N%=1",
        "8 WRITE FILE(1) N%",
        "9 N%=-1",
        "10 FOR I=1 TO 255",
        "11 WRITE FILE(1) N%",
        "12 NEXT I",
        "13 S$=CHR$(0),CHR$(1),CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(0),\"IDX       \"",
    };
}

}  // namespace e2e
