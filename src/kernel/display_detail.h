// Small text helpers shared by the printers (not a public interface).
#pragma once

#include <gmp.h>

#include <cstring>
#include <string>

namespace tessaryn::display::detail {

// Appends the decimal digits of z ("-" first when negative).
inline void append_mpz(std::string& sink, mpz_srcptr z) {
  const std::size_t old = sink.size();
  sink.resize(old + mpz_sizeinbase(z, 10) + 2);
  mpz_get_str(sink.data() + old, 10, z);
  sink.resize(old + std::strlen(sink.data() + old));
}

}  // namespace tessaryn::display::detail
