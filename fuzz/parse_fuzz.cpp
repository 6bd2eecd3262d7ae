// Fuzz target: the reader's entry points. The first byte picks the
// options (and the reader flags of jnode_ParseWithFlags), the rest is the text, handed over in a
// heap block of exactly its size (and, for the NUL-terminated entry points, its size + 1) so that
// any read past the end is a sanitizer finding. Properties: a failure position always lies inside
// the text (strict reading may also stand on its end, where the text ended early), a success clears
// it, the reported end lies inside the text, the NUL-terminated and the length-taking entry points
// agree on the same bytes, and every parsed tree has sound sibling lists. With flags: a failure
// always carries a message and a code naming it and a success neither, flags 0 is the default
// reader, and a text read strictly gives the default tree (raw numbers aside, which only change
// the kind of the number items).
#include <cstring>

#include "fuzz_support.h"

namespace {

struct Outcome {
  bool parsed;
  size_t end;  // failure position, or end of the value on success
};

// Runs one entry point's result through the checks shared by all four.
Outcome check(jnode* tree, const char* text, size_t length, const char* end_ptr, bool end_wanted,
              bool strict = false) {
  const char* error = jnode_GetErrorPtr();
  Outcome out{tree != nullptr, 0};
  if (tree != nullptr) {
    fuzz::require(error == nullptr, "error pointer left set after a successful parse");
    fuzz::require(fuzz::lists_are_sound(tree), "parsed tree has broken sibling lists");
    if (end_wanted) {
      fuzz::require(end_ptr >= text && end_ptr <= text + length, "parse end outside the text");
      out.end = static_cast<size_t>(end_ptr - text);
    }
    jnode_Delete(tree);
    return out;
  }
  fuzz::require(error != nullptr, "failed parse left no error pointer");
  const size_t last = strict ? length : length == 0 ? 0 : length - 1;
  fuzz::require(error >= text && error <= text + last, "error pointer outside the text");
  if (end_wanted) fuzz::require(end_ptr == error, "parse end differs from the error pointer");
  out.end = static_cast<size_t>(error - text);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options = data[0];
  const bool require_terminated = (options & 1) != 0;
  const bool want_end = (options & 2) != 0;
  const unsigned flags = (options >> 2) & 0x1Fu;
  ++data;
  --size;

  auto exact = fuzz::exact_copy(data, size);
  auto terminated = fuzz::terminated_copy(data, size);
  const size_t text_length = std::strlen(terminated.get());

  const char* end = nullptr;
  const char** end_slot = want_end ? &end : nullptr;
  jnode* tree = nullptr;

  // Length-taking entry points on the unterminated block.
  tree = jnode_ParseWithLength(exact.get(), size);
  check(tree, exact.get(), size, nullptr, false);
  tree = jnode_ParseWithLengthOpts(exact.get(), size, end_slot, require_terminated);
  check(tree, exact.get(), size, end, want_end);

  // The options entry point: the default reader for flags 0, and a strict
  // reading only of what the default reader reads the same way.
  end = nullptr;
  jnode* flagged = jnode_ParseWithFlags(exact.get(), size, end_slot, flags);
  fuzz::require((flagged == nullptr) == (jnode_GetErrorMessage() != nullptr),
                "message and result disagree");
  fuzz::require((flagged == nullptr) == (jnode_GetErrorCode() != 0), "code and result disagree");
  fuzz::require(jnode_GetErrorMessage() == jnode_ErrorMessage(jnode_GetErrorCode()),
                "the code does not name the message");
  check(flagged == nullptr ? nullptr : jnode_Duplicate(flagged, 1), exact.get(), size, end,
        want_end, (flags & JNODE_PARSE_STRICT) != 0);
  jnode* lenient = jnode_ParseWithLengthOpts(exact.get(), size, nullptr, 0);
  if (flags == 0) {
    fuzz::require((flagged == nullptr) == (lenient == nullptr), "flags 0 is not the default");
    if (flagged != nullptr)
      fuzz::require(fuzz::same_tree(flagged, lenient), "flags 0 tree differs");
  }
  if (flagged != nullptr && (flags & (JNODE_PARSE_COMMENTS | JNODE_PARSE_TRAILING_COMMAS)) == 0) {
    fuzz::require(lenient != nullptr, "read with flags, refused by the default reader");
    if ((flags & JNODE_PARSE_RAW_NUMBERS) == 0) {
      fuzz::require(fuzz::same_tree(flagged, lenient), "flags changed the tree");
    }
  }
  jnode_Delete(lenient);
  jnode_Delete(flagged);

  // NUL-terminated entry points read up to the first NUL, which lies inside
  // the text they see (length strlen + 1).
  tree = jnode_Parse(terminated.get());
  const Outcome plain = check(tree, terminated.get(), text_length + 1, nullptr, false);
  end = nullptr;
  tree = jnode_ParseWithOpts(terminated.get(), end_slot, require_terminated);
  const Outcome opts = check(tree, terminated.get(), text_length + 1, end, want_end);

  // The same bytes through the general entry point give the same answer.
  end = nullptr;
  tree = jnode_ParseWithLengthOpts(terminated.get(), text_length + 1, end_slot, require_terminated);
  const Outcome general = check(tree, terminated.get(), text_length + 1, end, want_end);
  fuzz::require(general.parsed == opts.parsed && general.end == opts.end,
                "ParseWithOpts and ParseWithLengthOpts disagree on the same text");
  if (!require_terminated) {
    fuzz::require(plain.parsed == opts.parsed && (plain.parsed || plain.end == opts.end),
                  "Parse and ParseWithOpts disagree");
  }
  return 0;
}
