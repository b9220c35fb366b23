// The reserved names of the built-in functions and their arity ranges.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "kernel/builtin_names.h"

namespace tessaryn::builtin_names_test {
namespace {

using primitive::builtin_arity;
using primitive::kUnboundedArity;

TEST(BuiltinNames, TheTable) {
  const std::vector<std::string> unary = {
      "ln",       "re",        "im",        "Ei",        "li",        "Si",        "Ci",
      "sin",      "cos",       "tan",       "exp",       "log",       "abs",       "arg",
      "erf",      "Shi",       "Chi",       "sinh",      "cosh",      "tanh",      "asin",
      "acos",     "atan",      "sqrt",      "sign",      "ceil",      "erfc",      "asinh",
      "acosh",    "atanh",     "floor",     "round",     "gamma",     "dilog",     "digamma",
      "trigamma", "fresnels",  "fresnelc",  "heaviside", "conjugate", "lambert_w", "bessel_j0",
      "bessel_j1", "EllipticK", "diracdelta"};
  // Pins the length of the list above, so a name dropped from it fails here instead of silently
  // going untested.
  ASSERT_EQ(unary.size(), 45u);
  for (const std::string& name : unary) {
    const auto a = builtin_arity(name);
    EXPECT_TRUE(a.known) << name;
    EXPECT_EQ(a.min, 1u) << name;
    EXPECT_EQ(a.max, 1u) << name;
  }
  // Each entry is a name with its smallest and largest argument count, both inclusive.
  // kUnboundedArity as the maximum means that there is no upper limit, and EllipticE is the one
  // entry here with a finite range of more than one count.
  const std::vector<std::tuple<std::string, uint32_t, uint32_t>> others = {
      {"min", 2, kUnboundedArity}, {"max", 2, kUnboundedArity}, {"atan2", 2, 2},
      {"EllipticE", 1, 2},         {"EllipticF", 2, 2},         {"EllipticPi", 3, 3},
  };
  for (const auto& [name, min, max] : others) {
    const auto a = builtin_arity(name);
    EXPECT_TRUE(a.known) << name;
    EXPECT_EQ(a.min, min) << name;
    EXPECT_EQ(a.max, max) << name;
  }
  // Names compare as exact bytes.
  for (const std::string name : {"Sin", "sine", "SIN", "sin ", "", "exp2", "Log", "ellipticK", "lambertw"}) {
    // The near misses cover changed case, a trailing space, the empty name, a known name with
    // extra characters (sine, exp2) and a missing underscore (lambertw).
    EXPECT_FALSE(builtin_arity(name).known) << '"' << name << '"';
  }
  // The explicit length 4 keeps the NUL byte in the string. Built from the literal alone, the
  // string would end at the NUL and become "sin", which is known.
  EXPECT_FALSE(builtin_arity(std::string("sin\0", 4)).known);
}

TEST(BuiltinNames, ArgumentCounts) {
  // The counts sit on and just outside the limits: EllipticE accepts 1 and 2 but refuses 3, and
  // min refuses 1 but accepts 2. A million arguments to max shows that its range has no practical
  // cap.
  const std::vector<std::tuple<std::string, std::size_t, bool>> cases = {
      {"sin", 1, true},        {"sin", 0, false},       {"sin", 2, false},
      {"min", 1, false},       {"min", 2, true},        {"max", 1000000, true},
      {"atan2", 1, false},     {"atan2", 2, true},      {"atan2", 3, false},
      {"EllipticE", 1, true},  {"EllipticE", 2, true},  {"EllipticE", 3, false},
      {"EllipticPi", 2, false}, {"EllipticPi", 3, true}, {"EllipticPi", 4, false},
      {"unknown", 1, false},
  };
  for (const auto& [name, count, fits] : cases) {
    // The known flag is not consulted first, so the result for an unknown name must itself refuse
    // a count of 1.
    EXPECT_EQ(builtin_arity(name).admits(count), fits) << name << " with " << count;
  }
}

}  // namespace
}  // namespace tessaryn::builtin_names_test
