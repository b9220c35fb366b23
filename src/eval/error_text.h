// The display text of an evaluation error; its remediation is the error
// catalogue's for the code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kernel/pool.h"
#include "primitive/eval_error.h"

namespace tessaryn::eval {

// What went wrong, in words ("unbound symbol 'x'", "function 'tan' has no
// value in this evaluation mode", ...). The pool names an unbound symbol; an
// id it never handed out is reported by number.
std::string error_message(const EvalError& error, const ExprPool& pool);

}  // namespace tessaryn::eval
