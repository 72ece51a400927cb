// Printer definition files (BBPDF): the loader the channel set-up calls at
// start-up.
#pragma once

// 0, or -1 when the file cannot be read. The definitions themselves are not
// read yet (nothing prints through them): a readable file is taken as it is.
int pdf_load(const char* path);
