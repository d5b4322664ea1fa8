/* Everything the framework needs is in png.h (the Windows build's PNG layer). */
#include "png.h"
