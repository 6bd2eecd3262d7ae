// The converter pairs of the demonstration record types, each a straight list
// of one step per member in declaration order, and the two self-tests: one
// writes the definition file from a zero record of every type, the other
// reads it back, and both report each round trip on standard output.
#include "mc_usr_def.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vsk.h"
#include "vskdef.h"

jnode* struct_to_json_McUsrInfoT(void* struct_obj) {
  const auto& rec = *static_cast<const McUsrInfoT*>(struct_obj);
  vsk::Writer out;
  out.put(VSK_MEMBER(rec, pInt));
  out.put(VSK_MEMBER(rec, pIntArray));
  out.put(VSK_MEMBER(rec, fun));
  out.put(VSK_MEMBER(rec, funArray));
  out.put(VSK_MEMBER(rec, day1));
  out.put(VSK_MEMBER(rec, day2));
  out.put(VSK_MEMBER(rec, day2Array));
  out.put(VSK_MEMBER(rec, id));
  out.put(VSK_MEMBER(rec, idArray));
  out.put(VSK_MEMBER(rec, usrType));
  out.put(VSK_MEMBER(rec, usrName));
  out.put(VSK_MEMBER(rec, usrNameArray));
  out.put(VSK_MEMBER(rec, usrSqno));
  out.put(VSK_MEMBER(rec, ussSqnoArray));
  out.put(VSK_MEMBER(rec, jobSqno));
  out.put(VSK_MEMBER(rec, jobSqnoArray));
  out.put(VSK_MEMBER(rec, rate));
  out.put(VSK_MEMBER(rec, rateArray));
  out.put(VSK_MEMBER(rec, price));
  out.put(VSK_MEMBER(rec, priceArray));
  return out.release();
}

void* json_to_struct_McUsrInfoT(jnode* json_obj) {
  auto* rec = vsk::new_record<McUsrInfoT>();
  if (rec == nullptr) return nullptr;
  const vsk::Reader in(json_obj, __func__);
  in.get(VSK_MEMBER(*rec, pInt));
  in.get(VSK_MEMBER(*rec, pIntArray));
  in.get(VSK_MEMBER(*rec, fun));
  in.get(VSK_MEMBER(*rec, funArray));
  in.get(VSK_MEMBER(*rec, day1));
  in.get(VSK_MEMBER(*rec, day2));
  in.get(VSK_MEMBER(*rec, day2Array));
  in.get(VSK_MEMBER(*rec, id));
  in.get(VSK_MEMBER(*rec, idArray));
  in.get(VSK_MEMBER(*rec, usrType));
  in.get(VSK_MEMBER(*rec, usrName));
  in.get(VSK_MEMBER(*rec, usrNameArray));
  in.get(VSK_MEMBER(*rec, usrSqno));
  in.get(VSK_MEMBER(*rec, ussSqnoArray));
  in.get(VSK_MEMBER(*rec, jobSqno));
  in.get(VSK_MEMBER(*rec, jobSqnoArray));
  in.get(VSK_MEMBER(*rec, rate));
  in.get(VSK_MEMBER(*rec, rateArray));
  in.get(VSK_MEMBER(*rec, price));
  in.get(VSK_MEMBER(*rec, priceArray));
  return rec;
}

jnode* struct_to_json_McBaseOrdrT(void* struct_obj) {
  const auto& rec = *static_cast<const McBaseOrdrT*>(struct_obj);
  vsk::Writer out;
  out.put(VSK_MEMBER(rec, taskSqno));
  out.put(VSK_MEMBER(rec, taskSqnoArray));
  out.put(VSK_MEMBER(rec, price));
  out.put(VSK_MEMBER(rec, priceArray));
  return out.release();
}

void* json_to_struct_McBaseOrdrT(jnode* json_obj) {
  auto* rec = vsk::new_record<McBaseOrdrT>();
  if (rec == nullptr) return nullptr;
  const vsk::Reader in(json_obj, __func__);
  in.get(VSK_MEMBER(*rec, taskSqno));
  in.get(VSK_MEMBER(*rec, taskSqnoArray));
  in.get(VSK_MEMBER(*rec, price));
  in.get(VSK_MEMBER(*rec, priceArray));
  return rec;
}

jnode* struct_to_json_McBaseOrdrArrayT(void* struct_obj) {
  const auto& rec = *static_cast<const McBaseOrdrArrayT*>(struct_obj);
  vsk::Writer out;
  out.put(VSK_MEMBER(rec, mcBaseOrdrArray));
  return out.release();
}

void* json_to_struct_McBaseOrdrArrayT(jnode* json_obj) {
  auto* rec = vsk::new_record<McBaseOrdrArrayT>();
  if (rec == nullptr) return nullptr;
  const vsk::Reader in(json_obj, __func__);
  in.get(VSK_MEMBER(*rec, mcBaseOrdrArray));
  return rec;
}

jnode* struct_to_json_McOcoBaseOrdrT(void* struct_obj) {
  const auto& rec = *static_cast<const McOcoBaseOrdrT*>(struct_obj);
  vsk::Writer out;
  out.put(VSK_MEMBER(rec, mcBaseOrdrAry));
  out.put(VSK_MEMBER(rec, pUsrDef));
  return out.release();
}

void* json_to_struct_McOcoBaseOrdrT(jnode* json_obj) {
  auto* rec = vsk::new_record<McOcoBaseOrdrT>();
  if (rec == nullptr) return nullptr;
  const vsk::Reader in(json_obj, __func__);
  in.get(VSK_MEMBER(*rec, mcBaseOrdrAry));
  in.get(VSK_MEMBER(*rec, pUsrDef));
  return rec;
}

namespace {

constexpr const char* kDefinitionFile = "struct_defination.json";

// One record type as the self-tests drive it.
struct Binding {
  const char* name;
  jnode* (*to_json)(void*);
  void* (*to_struct)(jnode*);
};

constexpr Binding kTypes[] = {
    {"McUsrInfoT", struct_to_json_McUsrInfoT, json_to_struct_McUsrInfoT},
    {"McBaseOrdrT", struct_to_json_McBaseOrdrT, json_to_struct_McBaseOrdrT},
    {"McBaseOrdrArrayT", struct_to_json_McBaseOrdrArrayT, json_to_struct_McBaseOrdrArrayT},
    {"McOcoBaseOrdrT", struct_to_json_McOcoBaseOrdrT, json_to_struct_McOcoBaseOrdrT},
};

// Room for a zero record of any of the types.
union AnyRecord {
  McUsrInfoT usr_info;
  McBaseOrdrT base_ordr;
  McBaseOrdrArrayT base_ordr_array;
  McOcoBaseOrdrT oco_base_ordr;
};

// Converts `source` into a record and back into a tree, then reports the new
// text and how it compares with `text1` and `tree1`. A step that yields
// nothing (memory) ends the report there.
void convert_back(const Binding& type, jnode* source, const jnode* tree1, const char* text1,
                  const char* text_label, const char* compare_label) {
  void* record = type.to_struct(source);
  std::putchar('\n');
  if (record == nullptr) return;
  jnode* tree = type.to_json(record);
  char* text = jnode_Print(tree);
  if (text != nullptr) {
    std::printf("%s:\n%s: %s\n", text_label, type.name, text);
    std::printf("\n%s:strcmp:%d\n", type.name, std::strcmp(text1, text));
    std::printf("%s:%s:%d\n\n\n", type.name, compare_label, jnode_Compare(tree1, tree, 1));
  }
  jnode_free(text);
  jnode_Delete(tree);
  vskHook.free_fn(record);
}

void write_entry(const Binding& type, std::FILE* file) {
  AnyRecord zero;
  std::memset(&zero, 0, sizeof zero);
  jnode* tree1 = type.to_json(&zero);
  char* text1 = jnode_Print(tree1);
  if (text1 == nullptr) {
    jnode_Delete(tree1);
    return;
  }
  std::printf("vsk:\n%s: %s\n", type.name, text1);
  std::fprintf(file, ",\n\t\t{\n\t\t\t\"type\": \"%s\",\n\t\t\t\"value\": %s\n\t\t}", type.name,
               text1);
  jnode* tree2 = jnode_Parse(text1);
  std::printf("%s:json_cmp1:%d\n\n\n", type.name, jnode_Compare(tree1, tree2, 1));
  convert_back(type, tree2, tree1, text1, "vsk2vsk", "json_cmp2");
  jnode_free(text1);
  jnode_Delete(tree1);
  jnode_Delete(tree2);
}

// The "value" of the first entry whose "type" is exactly `name`; null when no
// entry matches or the matching one has no value.
jnode* find_value(const char* name, const jnode* entries) {
  for (const jnode* entry = entries->child; entry != nullptr; entry = entry->next) {
    const jnode* type = jnode_GetObjectItem(entry, "type");
    if (type == nullptr || type->valuestring == nullptr) continue;
    if (std::strcmp(type->valuestring, name) != 0) continue;
    std::printf("\ntype:%s:\n", name);
    return jnode_GetObjectItem(entry, "value");
  }
  return nullptr;
}

void read_entry(const Binding& type, const jnode* entries) {
  jnode* value = find_value(type.name, entries);
  if (value == nullptr) return;
  char* text1 = jnode_Print(value);
  if (text1 == nullptr) return;
  std::printf("\nj2str:\n%s: %s\n", type.name, text1);
  convert_back(type, value, value, text1, "j2vsk", "json_cmp");
  jnode_free(text1);
}

// The file's length, or -1 when it cannot be determined or does not fit an
// int; the position is back at the start afterwards.
long file_length(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long length = std::ftell(file);
  if (length < 0 || length > INT_MAX) return -1;
  if (std::fseek(file, 0, SEEK_SET) != 0) return -1;
  return length;
}

}  // namespace

int vsk_test(void) {
  std::FILE* file = std::fopen(kDefinitionFile, "w");
  if (file == nullptr) return 1;
  std::fputs("{\n\t\"struct\": [\n\t\t{\n\t\t\t\"type\": \"void*\",\n\t\t\t\"value\": null\n\t\t}",
             file);
  for (const Binding& type : kTypes) write_entry(type, file);
  std::fputs("\n\t]\n}", file);
  std::fclose(file);
  return 0;
}

int vsk_test2(void) {
  std::FILE* file = std::fopen(kDefinitionFile, "rb");
  if (file == nullptr) return 1;
  const long length = file_length(file);
  if (length < 0) {
    std::fclose(file);
    return 1;
  }
  char* text = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
  if (text == nullptr) {
    std::fclose(file);
    return 0;
  }
  // Terminated after what was actually read, which a short read makes less
  // than the length.
  text[std::fread(text, 1, static_cast<size_t>(length), file)] = '\0';
  std::printf("\nstruct_defination.json:\n%s\n", text);

  int status = 0;
  jnode* document = jnode_Parse(text);
  const jnode* entries = jnode_GetObjectItem(document, "struct");
  if (document == nullptr) {
    vsk::warn_null_pointer("json_obj", __func__);
    status = -1;
  } else if (entries == nullptr) {
    vsk::warn_null_pointer("json_struct", __func__);
    status = -1;
  } else {
    std::printf("\nsize:\n%d\n", jnode_GetArraySize(entries));
    for (const Binding& type : kTypes) read_entry(type, entries);
  }
  jnode_Delete(document);
  std::fclose(file);
  std::free(text);
  return status;
}
