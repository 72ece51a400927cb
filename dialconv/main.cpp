// dialconv (and svx2drask, its second name): converts a Sorvex source program.
#include "svx.h"

int main(int argc, char** argv) { return svx_main(argc, argv); }
