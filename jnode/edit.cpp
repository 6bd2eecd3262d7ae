// References and tree surgery: reference creators and adders, detach,
// delete-in-place, insert and replace, all keeping the sibling-list invariant.
#include "internal.h"
