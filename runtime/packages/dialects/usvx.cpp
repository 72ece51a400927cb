// uSVX: the Sorvex mode switch (off until the package's start-up turns it on).
#include "usvx.h"

namespace {
struct SvxState {
    int mode = 0;
};
SvxState svx;
}  // namespace

int uSVX_mode() { return svx.mode; }
void uSVX_set_mode(int on) { svx.mode = on ? 1 : 0; }
