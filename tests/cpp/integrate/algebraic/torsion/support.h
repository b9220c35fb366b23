// Shared helpers of the torsion tests: the PARI/GP reference file and small
// polynomial builders.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/numbers.h"
#include "poly/ratunipoly.h"

namespace tessaryn::torsion_test {

// An empty field between two separators is kept, but a trailing separator adds none: "a,,b," gives
// "a", "", "b". An empty string gives an empty list.
inline std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  return out;
}

// The fields after the name of every line `name|...` of the reference file.
inline std::vector<std::vector<std::string>> reference(const std::string& name) {
  // If the file cannot be opened, the loop below reads nothing and the result is empty, so callers
  // assert a minimum row count.
  std::ifstream in(std::string(TESSARYN_SOURCE_DIR) + "/tests/cpp/integrate/algebraic/torsion/fixtures/torsion_reference.txt");
  std::vector<std::vector<std::string>> out;
  std::string line;
  while (std::getline(in, line)) {
    auto f = split(line, '|');
    if (!f.empty() && f[0] == name) out.emplace_back(f.begin() + 1, f.end());
  }
  return out;
}

// std::stoll throws on an empty or non-numeric field.
inline std::vector<int64_t> int_list(const std::string& s) {
  std::vector<int64_t> out;
  for (const auto& t : split(s, ',')) out.push_back(std::stoll(t));
  return out;
}

// Coefficients run from the constant term up: {1, 0, 1} is x^2 + 1. Trailing zeros are dropped, so
// back() is the leading coefficient and the zero polynomial is empty.
inline RatUniPoly qp(std::initializer_list<long> c) {
  RatUniPoly p;
  for (long v : c) p.emplace_back(v, 1);
  while (!p.empty() && p.back().is_zero()) p.pop_back();
  return p;
}

inline RatUniPoly qp(const std::vector<int64_t>& c) {
  RatUniPoly p;
  for (int64_t v : c) p.emplace_back(static_cast<long>(v), 1);
  while (!p.empty() && p.back().is_zero()) p.pop_back();
  return p;
}

inline Rational q(long n, long d = 1) { return Rational(n, d); }

inline uint64_t umod(int64_t a, uint64_t p) {
  // % keeps the sign of a, so a negative remainder is shifted up by p: -3 mod 7 gives -3, then 4.
  int64_t r = a % static_cast<int64_t>(p);
  return static_cast<uint64_t>(r < 0 ? r + static_cast<int64_t>(p) : r);
}

}  // namespace tessaryn::torsion_test
