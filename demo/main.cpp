// The demo program: converts a student record to JSON and straight back,
// tells whether the copy equals the original byte for byte, then runs the two
// definition file self-tests. Always exits with 0.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "jnode/jnode.h"
#include "mc_usr_def.h"
#include "vsk.h"
#include "vskdef.h"

namespace {

struct Hometown {
  char name[16];
};

struct Student {
  uint8_t id;
  double weight;
  uint8_t score[8];
  char name[10];
  Hometown hometown;  // converted inline: it has no converter pair of its own
};

jnode* struct_to_json(void* struct_obj) {
  const auto& rec = *static_cast<const Student*>(struct_obj);
  vsk::Writer out;
  out.put(VSK_MEMBER(rec, id));
  out.put(VSK_MEMBER(rec, weight));
  out.put(VSK_MEMBER(rec, score));
  out.put(VSK_MEMBER(rec, name));
  const vsk::Writer hometown = out.child("hometown");
  hometown.put(VSK_MEMBER(rec.hometown, name));
  return out.release();
}

void* json_to_struct(jnode* json_obj) {
  auto* rec = vsk::new_record<Student>();
  if (rec == nullptr) return nullptr;
  const vsk::Reader in(json_obj, __func__);
  in.get(VSK_MEMBER(*rec, id));
  in.get(VSK_MEMBER(*rec, weight));
  in.get(VSK_MEMBER(*rec, score));
  in.get(VSK_MEMBER(*rec, name));
  const vsk::Reader hometown = in.child("hometown");
  hometown.get(VSK_MEMBER(rec->hometown, name));
  return rec;
}

}  // namespace

int main() {
  // Static storage: every byte no member value covers is zero, padding too,
  // so a faithful copy compares equal byte for byte.
  static Student orignal_student_obj = {24, 71.2, {1, 2, 3, 4, 5, 6, 7, 8}, "ulvane", {"China"}};

  jnode* tree = struct_to_json(&orignal_student_obj);
  void* copy = json_to_struct(tree);
  const bool same =
      copy != nullptr && std::memcmp(&orignal_student_obj, copy, sizeof(Student)) == 0;
  std::puts(same ? "Converted OK!" : "Converted failed!");
  jnode_Delete(tree);
  if (copy != nullptr) vskHook.free_fn(copy);

  vsk_test();
  vsk_test2();
  return 0;
}
