// An error that ends a program run with a message.
//
// Program text can reach a few conditions that end the whole run rather than
// being type or parse errors: a negative big-integer shift, a zero
// denominator, an unreadable included file, an operation that is not
// supported where it stands, and so on. They are values, never exceptions;
// the runtime hands them to its caller as the run's error.
#pragma once

#include <string>

namespace tessaryn::egraph {

struct RunError {
  std::string message;
};

}  // namespace tessaryn::egraph
