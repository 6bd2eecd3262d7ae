// Must not compile: a member of a type the binding has no step for is
// refused with the binding's own message, not converted silently.
#include "vskdef.h"

struct FlagT {
  bool flag;
};

jnode* struct_to_json_FlagT(void* struct_obj) {
  const auto& rec = *static_cast<const FlagT*>(struct_obj);
  vsk::Writer out;
  out.put(VSK_MEMBER(rec, flag));
  return out.release();
}
