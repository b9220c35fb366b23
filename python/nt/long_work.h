// Running number-theory work without the interpreter lock.
#pragma once

#include <optional>
#include <string_view>
#include <type_traits>

#include "lib/call.h"

namespace tessaryn::lib {

// Inputs up to this many decimal digits are handled on the calling thread
// with the lock released; longer ones on a watched worker, so that Ctrl-C
// (through the cancel flag, polled between the steps of the work) stops them.
inline constexpr std::size_t kWorkerDigits = 40;

// The work's result, or nothing with the signal's exception pending.
template <class F>
auto run_released(std::size_t digits, F&& work) -> std::optional<std::invoke_result_t<F>> {
  if (digits <= kWorkerDigits) return without_gil(std::forward<F>(work));
  return run_on_worker(std::forward<F>(work));
}

inline std::size_t digit_count(std::string_view text) { return text.size(); }

}  // namespace tessaryn::lib
