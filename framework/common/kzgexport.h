// The mark of the calls a framework library exports; everything else stays
// inside its library (the sources are built with hidden visibility).
#pragma once

#define KZG_EXPORT extern "C" __attribute__((visibility("default")))
