/*
 * The demonstration record types: a user-information record with a member of
 * every scalar and text kind (most also as two-element arrays), a base order,
 * a record holding two base orders, and an order nesting that record beside
 * an untyped pointer. Declares their converter pairs and the two self-tests
 * that write and read the definition file "struct_defination.json". Valid C
 * and C++; C++ callers also get the vsk::record bindings of the types.
 */
#ifndef MC_USR_DEF_H
#define MC_USR_DEF_H

#include "jnode/jnode.h"

typedef int int32;
typedef long long int64;
typedef int (*fun_ptr_CbT)(int, int);

enum WEEK_DAY { MON = 1, TUE = 2, WED = 3, THU = 4, FRI = 5, SAT = 6, SUN = 7 };
typedef enum WEEK_DAY enumWEEK_DAY_T;

typedef struct McUsrInfoS {
  int* pInt;
  int* pIntArray[2];
  fun_ptr_CbT fun;
  fun_ptr_CbT funArray[2];
  enum WEEK_DAY day1;
  enumWEEK_DAY_T day2;
  enumWEEK_DAY_T day2Array[2];
  unsigned char id;
  unsigned char idArray[2];
  char usrType;
  char usrName[8];
  char usrNameArray[2][8];
  int32 usrSqno;
  int32 ussSqnoArray[2];
  int64 jobSqno;
  int64 jobSqnoArray[2];
  float rate;
  float rateArray[2];
  double price;
  double priceArray[2];
} McUsrInfoT;

typedef struct McBaseOrdrS {
  short taskSqno;
  short taskSqnoArray[2];
  double price;
  double priceArray[2];
} McBaseOrdrT;

typedef struct McBaseOrdrArray {
  McBaseOrdrT mcBaseOrdrArray[2];
} McBaseOrdrArrayT;

typedef struct McOcoBaseOrdrS {
  McBaseOrdrArrayT mcBaseOrdrAry;
  void* pUsrDef;
} McOcoBaseOrdrT;

#ifdef __cplusplus
extern "C" {
#endif

/* Record to tree: a new object tree owned by the caller (jnode_Delete), or
 * NULL when the root cannot be made. The record is only read; `struct_obj`
 * must point to a record of the type. Tree to record: a new zero-filled
 * record from vskHook.malloc_fn, filled from `json_obj` (released with
 * vskHook.free_fn), or NULL when it cannot be obtained. */
jnode* struct_to_json_McUsrInfoT(void* struct_obj);
void* json_to_struct_McUsrInfoT(jnode* json_obj);
jnode* struct_to_json_McBaseOrdrT(void* struct_obj);
void* json_to_struct_McBaseOrdrT(jnode* json_obj);
jnode* struct_to_json_McBaseOrdrArrayT(void* struct_obj);
void* json_to_struct_McBaseOrdrArrayT(jnode* json_obj);
jnode* struct_to_json_McOcoBaseOrdrT(void* struct_obj);
void* json_to_struct_McOcoBaseOrdrT(jnode* json_obj);

/* Writes "struct_defination.json" in the working directory from a zero record
 * of each type, reporting every round trip on standard output. 1 when the
 * file cannot be opened for writing, else 0. */
int vsk_test(void);

/* Reads the definition file back and converts each type's entry again.
 * 1 when the file cannot be opened or its length cannot be determined or does
 * not fit an int; -1 when it does not parse or has no "struct" member; 0
 * otherwise (also when no buffer can be obtained for it). */
int vsk_test2(void);

#ifdef __cplusplus
}

#include "vskdef.h"

template <>
struct vsk::record<McBaseOrdrT> : vsk::converters<struct_to_json_McBaseOrdrT,
                                                  json_to_struct_McBaseOrdrT> {};
template <>
struct vsk::record<McBaseOrdrArrayT> : vsk::converters<struct_to_json_McBaseOrdrArrayT,
                                                       json_to_struct_McBaseOrdrArrayT> {};
template <>
struct vsk::record<McUsrInfoT> : vsk::converters<struct_to_json_McUsrInfoT,
                                                 json_to_struct_McUsrInfoT> {};
template <>
struct vsk::record<McOcoBaseOrdrT> : vsk::converters<struct_to_json_McOcoBaseOrdrT,
                                                     json_to_struct_McOcoBaseOrdrT> {};
#endif

#endif /* MC_USR_DEF_H */
