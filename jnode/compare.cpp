// Deep copy, structural comparison and the double equality rule.
#include "internal.h"
