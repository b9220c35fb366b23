// Broken invariants.
//
// Errors that a caller can act on are values (std::expected with the
// subsystem's error type). A broken invariant -- an id the pool never handed
// out, a division by zero inside a builder, a precision out of range -- is a
// panic: `panic` throws `InternalFailure`, which unwinds to the Python
// boundary and becomes the module's internal-failure exception there. No
// panic ever aborts the process.
#pragma once

#include <exception>
#include <string>

namespace tessaryn {

class InternalFailure : public std::exception {
 public:
  explicit InternalFailure(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

// Defined here so that libraries without the kernel's sources (the budget
// library) can panic too.
[[noreturn]] inline void panic(std::string message) { throw InternalFailure(std::move(message)); }

}  // namespace tessaryn
