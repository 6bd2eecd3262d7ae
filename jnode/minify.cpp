// The in-place minifier: drops whitespace and comments outside strings.
#include "internal.h"
