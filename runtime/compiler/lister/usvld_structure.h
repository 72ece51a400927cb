// uSVLD, the structure check of SAVE under BBVERBOSE: a listing pass over the
// stored lines that warns of constructs left open or closed twice.
#pragma once

// Where a warning goes besides the terminal (the batch report of SAVE): the
// line's text and the message cut before its " at line".
using StructureReport = void (*)(const char* text, const char* message);

// Writes a warning with its line for each block IF, loop and FOR left open or
// closed twice, and hands each to report when one is given; changes nothing.
void uSVLD_structure_check(StructureReport report = nullptr);
