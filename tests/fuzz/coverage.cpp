// Feeds g++'s basic-block coverage to libFuzzer.
//
// The project is C++23 built with g++ 12; clang 14 cannot compile it (its
// libstdc++ <expected> needs a newer concepts level), so the harnesses are
// compiled by g++ with -fsanitize-coverage=trace-pc,trace-cmp and linked with
// LLVM 14's libFuzzer runtime. libFuzzer understands g++'s comparison
// callbacks but no longer its trace-pc callback, so that one is redirected
// here (the link uses --wrap=__sanitizer_cov_trace_pc) and turns each
// instrumented block's address into a hit counter in the section libFuzzer
// reads as extra coverage counters. This file itself is not instrumented.
#include <cstdint>

extern "C" {

__attribute__((section("__libfuzzer_extra_counters"), used)) uint8_t tessaryn_fuzz_counters[1 << 16];

__attribute__((no_sanitize_address, no_sanitize_undefined)) void __wrap___sanitizer_cov_trace_pc() {
  auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  uint32_t h = static_cast<uint32_t>(pc ^ (pc >> 17)) * 0x9E3779B1u;
  uint8_t& c = tessaryn_fuzz_counters[h >> 16];
  if (c != 0xFF) ++c;
}

}  // extern "C"
