// Double values of expressions over all built-in functions, and complex
// values on and near the branch cuts, against the mpmath tables of
// reference/ (written by reference/make_reference_values.py).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "eval/complex_eval.h"
#include "eval/program.h"
#include "eval/tree_f64.h"
#include "primitive/primitive.h"

namespace tessaryn::reference_test {
namespace {

std::vector<std::vector<std::string>> read_table(const std::string& file) {
  std::ifstream in(std::string(TESSARYN_SOURCE_DIR) + "/tests/cpp/eval/reference/" + file);
  EXPECT_TRUE(in.good()) << file;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string c;
    while (std::getline(ss, c, '\t')) cols.push_back(c);
    rows.push_back(std::move(cols));
  }
  return rows;
}

double num(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// The relative error allowed for an expression over one function, away from
// cancellation.
double tolerance(const std::string&, std::size_t) { return 1e-13; }

TEST(ReferenceValues, ExpressionsOverEveryBuiltinFunction) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real), z = p.symbol("z", Domain::Real),
               w = p.symbol("w", Domain::Real);
  const std::vector<ExprId> inputs{x, y, z, w};
  const ExprId scale = p.mul({p.rational_i32(2, 3), p.add({p.pow(y, p.integer_i32(2)), p.integer_i32(1)})});
  const ExprId first = p.mul({p.rational_i32(3, 4), x});

  std::set<std::string> covered;
  std::map<std::string, double> worst;
  const auto rows = read_table("primitive_values.tsv");
  ASSERT_GT(rows.size(), 500u);
  for (const auto& r : rows) {
    ASSERT_EQ(r.size(), 6u);
    const std::string& name = r[0];
    std::vector<ExprId> args{first};
    if (r[3] != "-") args.push_back(z);
    if (r[4] != "-") args.push_back(w);
    const ExprId e = p.mul({scale, p.func(name, args)});
    jit::BindingMap b;
    b.insert_or_assign(x, num(r[1]));
    b.insert_or_assign(y, num(r[2]));
    if (r[3] != "-") b.insert_or_assign(z, num(r[3]));
    if (r[4] != "-") b.insert_or_assign(w, num(r[4]));
    const double ref = num(r[5]);

    auto tree = jit::eval_expr(e, b, p);
    ASSERT_TRUE(tree.has_value()) << name << " at x = " << r[1];
    const double err = std::fabs(*tree - ref) / (ref == 0.0 ? 1.0 : std::fabs(ref));
    EXPECT_LE(err, tolerance(name, args.size()))
        << name << "(3/4 * " << r[1] << (args.size() > 1 ? ", " + r[3] : "") << (args.size() > 2 ? ", " + r[4] : "")
        << "): " << *tree << " against " << r[5];
    if (ref == 0.0) EXPECT_EQ(*tree, 0.0) << name;
    worst[name] = std::max(worst[name], err);
    covered.insert(name);

    // The register program computes the same operations in the same order.
    auto prog = program::compile(p, e, inputs);
    ASSERT_TRUE(prog);
    std::vector<double> regs = prog->initial_registers();
    regs[0] = num(r[1]);
    regs[1] = num(r[2]);
    regs[2] = r[3] != "-" ? num(r[3]) : 0.0;
    regs[3] = r[4] != "-" ? num(r[4]) : 0.0;
    auto v = program::run(*prog, regs);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, *tree) << name << " at " << r[1];
  }

  // Every registered function with a double value is in the table; the
  // others have no value at all (not NaN as a value).
  const PrimitiveRegistry& reg = PrimitiveRegistry::global_lookup();
  int with_values = 0;
  for (const PrimitiveRow& row : reg.sorted_names()) {
    if (row.capabilities & Capability::kNumericF64) {
      ++with_values;
      EXPECT_TRUE(covered.count(row.name)) << row.name << " has a double value but no reference rows";
      continue;
    }
    const ExprId e = p.mul({scale, p.func(row.name, {first})});
    jit::BindingMap b;
    b.insert_or_assign(x, 0.5);
    b.insert_or_assign(y, 1.0);
    auto none = jit::eval_expr(e, b, p);
    ASSERT_FALSE(none.has_value()) << row.name << " gave " << *none;
    EXPECT_EQ(none.error(), jit::EvalExprError::NotEvaluable) << row.name;
    auto prog = program::compile(p, e, inputs);
    ASSERT_TRUE(prog);
    std::vector<double> regs = prog->initial_registers();
    regs[0] = 0.5;
    regs[1] = 1.0;
    EXPECT_FALSE(program::run(*prog, regs)) << row.name;
  }
  EXPECT_EQ(with_values, 45);
  EXPECT_EQ(reg.sorted_names().size(), 50u);
  for (const auto& [name, err] : worst) {
    std::ostringstream text;
    text << std::scientific << err;
    RecordProperty("worst_" + name, text.str());
  }
}

TEST(ReferenceValues, ComplexPrincipalBranchesOnAndNearTheCuts) {
  ExprPool p;
  const ExprId z = p.symbol("z", Domain::Complex), w = p.symbol("w", Domain::Complex);
  const auto rows = read_table("complex_values.tsv");
  ASSERT_GT(rows.size(), 100u);
  for (const auto& r : rows) {
    ASSERT_EQ(r.size(), 8u);
    const std::string& name = r[0];
    complex_eval::Bindings b;
    b.insert_or_assign(z, {num(r[1]), num(r[2])});
    ExprId e;
    if (name == "pow") {
      b.insert_or_assign(w, {num(r[3]), num(r[4])});
      e = p.pow(z, w);
    } else {
      e = p.func(name, {z});
    }
    const double re = num(r[5]), im = num(r[6]);
    auto v = complex_eval::eval_complex(e, p, b);
    ASSERT_TRUE(v) << name << "(" << r[1] << ", " << r[2] << ") failed with " << v.error().code();
    // A few units of rounding, times the condition number where the point
    // is close to a branch point (the rounding of the inputs alone moves
    // the value that much there).
    const double kappa = std::min(std::max(num(r[7]), 1.0), 1e8);
    const double scale = std::hypot(re, im);
    const double err = std::hypot(v->re - re, v->im - im);
    EXPECT_LE(err, 4e-15 * kappa * scale + 1e-300)
        << name << "(" << r[1] << " + " << r[2] << "i" << (name == "pow" ? ", " + r[3] + " + " + r[4] + "i" : "")
        << ") = " << v->re << " + " << v->im << "i, expected " << r[5] << " + " << r[6] << "i";
    // The side of the cut: the imaginary part has the reference's sign.
    if (std::fabs(im) > 1e-3 * scale) EXPECT_EQ(std::signbit(v->im), std::signbit(im)) << name << " " << r[1] << " " << r[2];
  }
}

}  // namespace
}  // namespace tessaryn::reference_test
