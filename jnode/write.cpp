// The writer: print buffer and its growth rule, formatted and compact
// layouts, numbers, strings, and the four print entry points.
#include "internal.h"
