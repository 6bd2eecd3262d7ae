/*
 * jnode/query.h: JSONPath queries (RFC 9535) over a tree.
 *
 * A query such as "$.store.book[?@.price < 10].title" selects a list of
 * nodes of the tree: every selector, segment, filter expression and function
 * of the RFC (length, count, match, search, value), with match() and search()
 * taking I-Regexp patterns (RFC 9485). Each call compiles the query first and
 * refuses it whole when it is not well-formed and valid: nothing is then
 * evaluated.
 *
 * How the RFC meets the tree:
 *  - Object members are visited in the order they are held; where an object
 *    holds one key more than once, a name selects every member under it. A
 *    singular query (as in "@.a == 1") that selects more than one member so
 *    gives no value (as value() does for several nodes).
 *  - Members without a key are not nodes: nothing selects or counts them.
 *  - Numbers compare by value, exactly: an Int and a Number alike (1 == 1.0),
 *    and 9007199254740993 > 9007199254740992.0. NaN compares with nothing.
 *  - Strings compare byte for byte, which for UTF-8 is the order of the
 *    Unicode scalar values. For length(), match() and search() a byte that
 *    is not part of valid UTF-8 reads as U+FFFD.
 *  - Arrays and objects compare structurally (objects regardless of member
 *    order; keys held twice must be held as often, with equal values in the
 *    same order). A Raw item equals a Raw item of the same text only; an
 *    item of no kind equals nothing.
 *  - Patterns are matched in time proportional to the pattern's size times
 *    the text's length, never by backtracking. A pattern that is not an
 *    I-Regexp makes match() and search() false, as the RFC says. A pattern
 *    whose range quantifiers expand beyond 10000 program steps, or that nests
 *    groups deeper than 32, is refused as an invalid query when it is written
 *    in the query, and makes the function false when it comes from the tree.
 *  - Filters, parentheses and function arguments may nest 32 deep; deeper
 *    queries are refused. Evaluation does not recurse on the tree's depth.
 *
 * Failures: for an invalid query jnode_GetErrorMessage gives the reason, a
 * short constant English text such as "unexpected character",
 * "non-singular query in a comparison" or "unknown function", and
 * jnode_GetErrorPtr the byte of `path` where it was found (the record the
 * reader keeps, per thread; jnode_GetErrorLocation works on it too). Out of
 * memory gives "out of memory" at the start of `path`. A query that succeeds
 * clears the record. A NULL root, path or function gives the failure value
 * and leaves the record as it was.
 *
 * Thread safety: as for the rest of the library; the functions keep no state
 * between calls, and a tree only read may be queried from several threads.
 */
#ifndef JNODE_QUERY_H
#define JNODE_QUERY_H

#include "jnode/jnode.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new array holding a deep copy of every node the query `path` selects
 * from `root`, in the RFC's order (object members as held); an empty array
 * when nothing matches. Copies carry no key. Owned by the caller (release
 * with jnode_Delete). NULL for an invalid query or out of memory (nothing is
 * left allocated). */
JNODE_PUBLIC jnode* jnode_Query(const jnode* root, const char* path);

/* The same selection as a new array of strings, the normalized path of each
 * node (RFC 9535 section 2.7), e.g. "$['a'][0]". Owned by the caller; NULL
 * as for jnode_Query. */
JNODE_PUBLIC jnode* jnode_QueryPaths(const jnode* root, const char* path);

/* Calls fn(node, user) for each selected node in order, without copying;
 * the nodes belong to the tree. Stops after the first call that returns 0.
 * Returns the number of calls made (0 when nothing matches), or -1 for an
 * invalid query or out of memory, which may also come after some calls. */
JNODE_PUBLIC long jnode_QueryEach(const jnode* root, const char* path,
                                  jnode_bool (*fn)(const jnode* node, void* user), void* user);

#ifdef __cplusplus
}
#endif

#endif /* JNODE_QUERY_H */
