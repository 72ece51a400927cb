// uSVLD, the structure check of SAVE under BBVERBOSE: a listing pass over the
// stored lines that warns of constructs left open or closed twice.
#pragma once

// Writes a warning with its line for each block IF, loop and FOR left open or
// closed twice; changes nothing.
void uSVLD_structure_check();
