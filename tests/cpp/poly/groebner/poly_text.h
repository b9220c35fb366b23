// Polynomials written as text, for the Gröbner tests: sums of terms such as
// "x0^2+2*x1*x2-1/3*x3" over named variables (the text form the reference
// fixtures are written in), and the standard benchmark systems.
#pragma once

#include <cctype>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "poly/groebner/gbpoly.h"

namespace tessaryn::groebner::testing {

// Reads left to right with one cursor, i, shared by the two lambdas. Each outer pass takes one
// signed term, and blank text yields no terms. For "-1/3*x3" over x0..x3 the sign gives c = -1,
// the factor 1/3 makes it -1/3, and x3 sets e to {0,0,0,1}.
inline GbPoly parse_poly(std::string_view text, const std::vector<std::string>& vars) {
  const std::size_t n = vars.size();
  std::vector<GbTerm> terms;
  std::size_t i = 0;
  auto skip = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  };
  auto number = [&]() {
    std::size_t s = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    return Integer::from_string(text.substr(s, i - s)).value();
  };
  skip();
  while (i < text.size()) {
    int sign = 1;
    // A run of signs folds into one, so "--" is plus; a term without a sign keeps +1.
    while (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      if (text[i] == '-') sign = -sign;
      ++i;
      skip();
    }
    Rational c(sign, 1);
    Exponents e(n, 0);
    bool first = true;
    for (;;) {
      skip();
      if (i >= text.size()) break;
      if (!first) {
        // Only '*' continues a term. Anything else goes back to the outer loop, which starts a new
        // term there.
        if (text[i] != '*') break;
        ++i;
        skip();
      }
      first = false;
      if (std::isdigit(static_cast<unsigned char>(text[i]))) {
        Integer num = number();
        Integer den(1);
        // The slash is looked for right after the digits, with no whitespace skipped, and the same
        // holds for '^' below.
        if (i < text.size() && text[i] == '/') {
          ++i;
          den = number();
        }
        c *= Rational(num, den);
        continue;
      }
      std::size_t s = i;
      while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
      const std::string name(text.substr(s, i - s));
      std::size_t k = 0;
      while (k < n && vars[k] != name) ++k;
      // The name is taken at full length before the lookup, so x10 is never read as x1. A
      // character that cannot start a factor leaves the name empty and normally ends here too,
      // which keeps the outer loop from spinning in place.
      if (k == n) throw std::runtime_error("unknown variable " + name);
      uint32_t p = 1;
      if (i < text.size() && text[i] == '^') {
        ++i;
        p = static_cast<uint32_t>(number().to_u64());
      }
      // Adding rather than assigning lets a variable repeat within a term: x*x^2 gives exponent 3.
      e[k] += p;
    }
    terms.push_back(GbTerm{std::move(e), c});
    skip();
  }
  return GbPoly::from_terms(n, std::move(terms));
}

inline std::vector<std::string> numbered_vars(std::size_t n) {
  std::vector<std::string> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back("x" + std::to_string(i));
  return v;
}

// cyclic-n over x0..x{n-1}.
inline std::vector<std::string> cyclic_text(std::size_t n) {
  std::vector<std::string> eqs;
  for (std::size_t d = 1; d < n; ++d) {
    std::string s;
    for (std::size_t st = 0; st < n; ++st) {
      if (st) s += "+";
      for (std::size_t k = 0; k < d; ++k) {
        if (k) s += "*";
        s += "x" + std::to_string((st + k) % n);
      }
    }
    eqs.push_back(s);
  }
  std::string last;
  for (std::size_t k = 0; k < n; ++k) last += (k ? "*x" : "x") + std::to_string(k);
  eqs.push_back(last + "-1");
  return eqs;
}

// katsura-n over x0..xn.
inline std::vector<std::string> katsura_text(std::size_t n) {
  std::vector<std::string> eqs;
  std::string first = "x0";
  for (std::size_t i = 1; i <= n; ++i) first += "+2*x" + std::to_string(i);
  eqs.push_back(first + "-1");
  for (long m = 0; m < static_cast<long>(n); ++m) {
    std::string s;
    // Signed counters are needed because l and m - l go negative; absolute values fold both onto
    // x0..xn. With n = 2 and m = 1, l = -2 is skipped (b = 3) and the rest give
    // x1*x2+x0*x1+x1*x0+x2*x1-x1.
    for (long l = -static_cast<long>(n); l <= static_cast<long>(n); ++l) {
      const long a = l < 0 ? -l : l;
      const long b = (m - l) < 0 ? -(m - l) : (m - l);
      if (a > static_cast<long>(n) || b > static_cast<long>(n)) continue;
      if (!s.empty()) s += "+";
      s += "x" + std::to_string(a) + "*x" + std::to_string(b);
    }
    eqs.push_back(s + "-x" + std::to_string(m));
  }
  return eqs;
}

// Keeps the order of the equations; sharing vars gives every polynomial the same exponent
// positions.
inline std::vector<GbPoly> parse_system(const std::vector<std::string>& eqs, const std::vector<std::string>& vars) {
  std::vector<GbPoly> out;
  for (const std::string& e : eqs) out.push_back(parse_poly(e, vars));
  return out;
}

}  // namespace tessaryn::groebner::testing
