/* The driver's header compiles as C. */
#include "kzg.h"

int kzg_c_check(void) {
    KzgConnection* c = 0;
    return KZG_Connect(&c, "PLX", 0);
}
