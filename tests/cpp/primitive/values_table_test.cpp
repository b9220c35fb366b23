// Double-precision values of every primitive against the mpmath table in
// reference/values.txt (made by reference/make_values.py): at each point the
// value must lie within the function's bound in ulps of the correctly
// rounded value, be the right infinity where the value is beyond the double
// range, and be absent (or NaN) where no real value exists.
//
// With TESSARYN_ULP_REPORT set in the environment the test prints the worst
// error of each function and where it occurs.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "primitive/kernels.h"
#include "primitive/primitive.h"

namespace tessaryn::values_table_test {
namespace {

enum class Expect { Value, PosInf, NegInf, None, Pole };

struct Row {
  std::string name;
  std::vector<double> args;
  Expect expect = Expect::Value;
  double value = 0.0;
};

std::vector<Row> load_table() {
  const std::string path = std::string(TESSARYN_SOURCE_DIR) + "/tests/cpp/primitive/reference/values.txt";
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    Row r;
    std::size_t n = 0;
    s >> r.name >> n;
    for (std::size_t i = 0; i < n; ++i) {
      std::string a;
      s >> a;
      r.args.push_back(std::strtod(a.c_str(), nullptr));
    }
    std::string res;
    s >> res;
    if (res == "inf") r.expect = Expect::PosInf;
    else if (res == "-inf") r.expect = Expect::NegInf;
    else if (res == "none") r.expect = Expect::None;
    else if (res == "pole") r.expect = Expect::Pole;
    else r.value = std::strtod(res.c_str(), nullptr);
    rows.push_back(std::move(r));
  }
  return rows;
}

// |v - ref| in units of the spacing of doubles at ref (2^-1074 below the
// normal range).
double ulps(double v, double ref) {
  int e = 0;
  std::frexp(ref, &e);
  const double ulp = std::ldexp(1.0, std::max(e - 53, -1074));
  return static_cast<double>(std::fabs(static_cast<long double>(v) - static_cast<long double>(ref)) / ulp);
}

// The label of a row in the report: the name, and the argument count for
// EllipticE (complete and incomplete are different kernels).
std::string label_of(const Row& r) {
  if (r.name == "EllipticE") return r.args.size() == 1 ? "EllipticE(m)" : "EllipticE(phi, m)";
  return r.name;
}

std::string point_text(const Row& r) {
  std::ostringstream o;
  o.precision(17);
  o << label_of(r) << "(";
  for (std::size_t i = 0; i < r.args.size(); ++i) o << (i ? ", " : "") << r.args[i];
  o << ")";
  return o.str();
}

// The largest error allowed per function, in ulps of the correctly rounded
// value: 0 for the exact operations and the correctly rounded MPFR kernels,
// 2 for the platform's erfc, 1 for everything else (the platform's
// elementary functions, and the kernels that work in long double or MPFR
// and round once).
double bound_of(const std::string& label) {
  static const std::map<std::string, double> bounds = {
      {"abs", 0},   {"sign", 0}, {"heaviside", 0}, {"floor", 0},     {"ceil", 0},      {"round", 0},
      {"min", 0},   {"max", 0},  {"sqrt", 0},      {"digamma", 0},   {"bessel_j0", 0}, {"bessel_j1", 0},
      {"erfc", 2},
      // Γ is the Lanczos sum of its double-precision algorithm, not a
      // correctly rounded kernel: against mpmath it stays within about 4e3
      // ulps (a relative error below 6e-13) above the bound below.
      {"gamma", 8192},
  };
  auto it = bounds.find(label);
  return it == bounds.end() ? 1.0 : it->second;
}

// Where Γ(1 − x) is beyond the double range (x below about −170.624) the
// values of Γ are subnormal, or normal only next to a pole; they must come
// within a few units of 2^-1074 of the correctly rounded value, and within a
// few ulps where they are normal.
bool gamma_beyond_overflow(const Row& r) {
  return r.name == "gamma" && r.args[0] < 0.0 && std::isinf(primitive::gamma_f64(1.0 - r.args[0]));
}
constexpr double kGammaBeyondOverflowUlps = 8;

struct Worst {
  double ulps = 0.0;
  std::string where;
  std::size_t points = 0;
  std::size_t failures = 0;
  std::string first_failure;
};

TEST(ValuesTable, EveryPrimitiveWithinItsBoundOfTheCorrectlyRoundedValue) {
  const std::vector<Row> rows = load_table();
  ASSERT_GT(rows.size(), 1000u);
  const PrimitiveRegistry& reg = PrimitiveRegistry::global_lookup();
  std::map<std::string, Worst> worst;
  for (const Row& r : rows) {
    const std::optional<double> v = reg.numeric_f64(r.name, r.args);
    Worst& w = worst[label_of(r)];
    ++w.points;
    std::string fault;
    switch (r.expect) {
      case Expect::None:
        if (v && !std::isnan(*v)) fault = "a value where none exists";
        break;
      case Expect::Pole:
        if (v && std::isfinite(*v)) fault = "a finite value at a pole";
        break;
      case Expect::PosInf:
      case Expect::NegInf: {
        const double inf = r.expect == Expect::PosInf ? INFINITY : -INFINITY;
        // Within its error of the largest double, Γ may still be finite
        // where the true value has just overflowed (Γ(171.62437695630274)
        // is 1.7976931348622516e308).
        const bool gamma_edge = label_of(r) == "gamma" && v && inf > 0 && *v >= DBL_MAX * (1 - 1e-12);
        if ((!v || *v != inf) && !gamma_edge) fault = std::string("not ") + (inf > 0 ? "+inf" : "-inf");
        break;
      }
      case Expect::Value: {
        if (gamma_beyond_overflow(r)) {
          // A zero must carry the sign of the value (the reference is ±0
          // where the value is below half of 2^-1074).
          if (!v || !std::isfinite(*v) || ulps(*v, r.value) > kGammaBeyondOverflowUlps ||
              (*v == 0.0 && r.value == 0.0 && std::signbit(*v) != std::signbit(r.value))) {
            std::ostringstream o;
            o.precision(17);
            o << (v ? ulps(*v, r.value) : -1.0) << " units beyond Γ(1 − x)'s overflow (expected " << r.value << ")";
            fault = o.str();
          }
          break;
        }
        if (!v || !std::isfinite(*v)) {
          fault = "no finite value";
          break;
        }
        const double u = ulps(*v, r.value);
        if (u > w.ulps) {
          w.ulps = u;
          w.where = point_text(r);
        }
        if (u > bound_of(label_of(r))) {
          std::ostringstream o;
          o.precision(17);
          o << u << " ulps (" << *v << ", expected " << r.value << ")";
          fault = o.str();
        }
        break;
      }
    }
    if (!fault.empty()) {
      if (w.failures == 0) {
        std::ostringstream o;
        o.precision(17);
        o << point_text(r) << ": " << fault;
        if (v) o << " [got " << *v << "]";
        w.first_failure = o.str();
      }
      ++w.failures;
    }
  }
  if (std::getenv("TESSARYN_ULP_REPORT") != nullptr) {
    for (const auto& [label, w] : worst) {
      std::cout << label << "\t" << w.points << "\t" << w.ulps << "\t" << w.failures << "\t" << w.where
                << (w.failures ? "\t| " + w.first_failure : "") << "\n";
    }
  }
  for (const auto& [label, w] : worst) {
    EXPECT_EQ(w.failures, 0u) << label << ": " << w.failures << " of " << w.points
                              << " points fail; first: " << w.first_failure;
  }
  // Every primitive with a double value is in the table.
  for (const PrimitiveFunction* f : primitive::all_primitives()) {
    const std::string name(f->name());
    if (name == "re" || name == "im" || name == "arg" || name == "conjugate" || name == "diracdelta") continue;
    const std::string label = name == "EllipticE" ? "EllipticE(m)" : name;
    EXPECT_TRUE(worst.contains(label)) << name << " has no reference points";
  }
  EXPECT_TRUE(worst.contains("EllipticE(phi, m)"));
}

}  // namespace
}  // namespace tessaryn::values_table_test
