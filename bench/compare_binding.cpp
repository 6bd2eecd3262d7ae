#include "compare.h"
void compare::register_binding() {}
