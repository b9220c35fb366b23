// Argument helpers shared by the compilation and code-emission bindings:
// "one Expr or a sequence of Expr" and "one str or a sequence of str".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "expr/args.h"
#include "lib/registry.h"

namespace tessaryn::lib::jit_args {

// One Expr, taken as a one-element list, or a list or tuple of Expr (a str
// is no sequence here): the Exprs' references in order; nothing when `obj`
// is neither (no error pending then: the caller raises its own TypeError),
// or with an error pending when an item's conversion fails.
struct ExprList {
  std::vector<ExprRef> items;
  bool ok = false;  // false: obj is neither an Expr nor a sequence of Expr
};
ExprList expr_or_sequence(PyObject* obj);

// None -> nothing (absent), one str -> one name, a sequence of str -> the
// names; false when obj is none of these.
bool names_argument(PyObject* obj, std::optional<std::vector<std::string>>& out);

// A list or tuple (not a str) of Expr, each converted by extract_ref; a
// TypeError naming `name` otherwise.
std::optional<std::vector<ExprRef>> expr_sequence_argument(PyObject* obj, const char* name, bool list_only);

}  // namespace tessaryn::lib::jit_args
