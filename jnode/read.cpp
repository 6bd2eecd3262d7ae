// The reader: cursor, whitespace and byte order mark, values, arrays, objects,
// numbers, strings, and the per-thread failure record.
#include "internal.h"
