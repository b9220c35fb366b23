/*
 * Turns a scalar expression DAG into the text of one StableHLO function by walking it depth first
 * with an explicit stack. Lowering appends one text line per operation and records each finished
 * node's SSA name, so parents read their operands by name and a shared node is not written twice.
 * Failures and budget stops are kept as state during the walk and read after it, when
 * print_module_or_stop either discards the lines or wraps them in the module template. The
 * function name is checked before any lowering starts.
 */
#include "stablehlo/stablehlo.h"

#include "budget/budget.h"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "kernel/numeric.h"
#include "kernel/walk.h"

namespace tessaryn::stablehlo {

namespace {

// Suffix for operations whose operands and result share one type; compare and select involve
// tensor<i1> and spell out their own.
constexpr std::string_view kT = " : tensor<f64>";

class Lowering {
 public:
  // Inputs are named up front, so the walk treats them as already lowered. An input listed twice
  // keeps its last position: for {x, x}, x reads %arg1.
  Lowering(std::span<const ExprId> inputs, const ExprPool& pool) : pool_(pool) {
    for (std::size_t i = 0; i < inputs.size(); ++i) names_.insert_or_assign(inputs[i], fmt::format("%arg{}", i));
  }

  // The SSA name of root, lowering every node below it once, children first.
  std::string lower(ExprId root) {
    struct Frame {
      // False until the operands have been pushed; when a frame with true is on top again, its
      // operands all have names.
      ExprId id;
      bool expanded;
    };
    std::vector<Frame> stack{{root, false}};
    // Written out: SSA names are given in the order nodes are lowered, which is the text.
    while (!stack.empty()) {
      // A budget stop ends the lowering; print_module_or_stop answers it.
      if (budget::CheckResult s = budget::poll(); !s) {
        stop_ = std::move(s.error());
        failure_ = "stopped by the budget";
        return std::string();
      }
      // A copy, because the push_back below may reallocate the stack.
      Frame f = stack.back();
      // A node can be on the stack twice: for args [A, B] where A also uses B, B is pushed again
      // under A, lowered there, and the older frame is dropped here.
      if (names_.contains(f.id)) {
        stack.pop_back();
        continue;
      }
      if (!f.expanded) {
        stack.back().expanded = true;
        const std::vector<ExprId> kids = operands(pool_.node(f.id));
        // Pushed in reverse so that the first operand is on top and gets its name first.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
          if (!names_.contains(*it)) stack.push_back({*it, false});
        }
        continue;
      }
      stack.pop_back();
      names_.insert_or_assign(f.id, emit(f.id));
    }
    return names_.at(root);
  }

  bool failed() const { return failure_.has_value(); }
  const std::optional<budget::BudgetError>& stop() const { return stop_; }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  // The operands a node's lines read, in lowering order.
  std::vector<ExprId> operands(const ExprData& n) const {
    switch (n.kind()) {
      case Kind::Add:
      case Kind::Mul:
      case Kind::Func:
        return {n.args().begin(), n.args().end()};
      case Kind::Pow: {
        const auto k = build::small_integer(n.exp(), pool_);
        // The exponents that emit writes without a power operation; leaving the exponent out
        // avoids an unused constant line.
        if (k && (*k == -1 || *k == 0 || *k == 2)) return {n.base()};
        return {n.base(), n.exp()};
      }
      default:
        return {};
    }
  }

  // Numbers follow the order of reservation, which can differ from the order of the lines.
  std::string fresh() { return fmt::format("%v{}", counter_++); }
  std::string name_of(ExprId id) const { return names_.at(id); }
  void line(std::string s) { lines_.push_back(std::move(s)); }

  std::string constant(double v) {
    // Infinity and NaN have no decimal text. The fresh name returned is defined by no line; it
    // only lets the parents finish, and the text is dropped later.
    if (!std::isfinite(v)) {
      failure_ = fmt::format("non-finite constant: {}", v);
      return fresh();
    }
    std::string r = fresh();
    line(fmt::format("{} = stablehlo.constant dense<{}>{}", r, constant_text(v), kT));
    return r;
  }
  std::string binary(std::string_view op, const std::string& a, const std::string& b) {
    std::string r = fresh();
    line(fmt::format("{} = stablehlo.{} {}, {}{}", r, op, a, b, kT));
    return r;
  }
  // Takes a result name that was reserved earlier, where unary would draw a new one.
  void unary_into(const std::string& r, std::string_view op, const std::string& a) {
    line(fmt::format("{} = stablehlo.{} {}{}", r, op, a, kT));
  }
  std::string unary(std::string_view op, const std::string& a) {
    std::string r = fresh();
    unary_into(r, op, a);
    return r;
  }

  // Writes the node's lines and returns the name holding its value. Operands must already be
  // named.
  std::string emit(ExprId id) {
    const ExprData& n = pool_.node(id);
    switch (n.kind()) {
      case Kind::Integer: return constant(numeric::integer_to_f64(n.integer()));
      case Kind::Rational: return constant(numeric::rational_to_f64(n.rational()));
      // A value beyond the double range rounds to infinity here, which constant() turns into a
      // failure.
      case Kind::Float: return constant(mpfr_get_d(n.flt().get(), MPFR_RNDN));
      case Kind::Add:
      case Kind::Mul: {
        std::string acc = name_of(n.args()[0]);
        // Folds from the left: a + b + c gives %v0 = a + b, then %v1 = %v0 + c. A single argument
        // writes no line and reuses the operand's name.
        for (std::size_t i = 1; i < n.args().size(); ++i) {
          acc = binary(n.kind() == Kind::Add ? "add" : "multiply", acc, name_of(n.args()[i]));
        }
        return acc;
      }
      case Kind::Pow: {
        const std::string b = name_of(n.base());
        const ExprData& en = pool_.node(n.exp());
        if (const auto k = build::small_integer(n.exp(), pool_)) {
          if (*k == -1) {
            const std::string c = constant(1.0);
            return binary("divide", c, b);
          }
          if (*k == 0) return constant(1.0);
          if (*k == 2) return binary("multiply", b, b);
        }
        const std::string e = name_of(n.exp());
        // Odd integers that a double cannot hold lie above 2^53, where neighbouring doubles are
        // even. For (-1)^(2^53 + 1) a plain power would give 1; here p = 1, m = -1, and the test b
        // < 0 selects -1.
        if (en.kind() == Kind::Integer && !en.integer().is_zero() && mpz_odd_p(en.integer().get()) &&
            !numeric::integer_is_exact_f64(en.integer())) {
          // The rounded exponent is even: keep the sign of odd powers of negative bases.
          const std::string a = unary("abs", b);
          const std::string p = binary("power", a, e);
          const std::string m = unary("negate", p);
          const std::string z = constant(0.0);
          const std::string c = fresh();
          line(fmt::format("{} = stablehlo.compare LT, {}, {}, FLOAT : (tensor<f64>, tensor<f64>) -> tensor<i1>", c,
                           b, z));
          const std::string r = fresh();
          // A zero or NaN base fails the comparison and takes p.
          line(fmt::format("{} = stablehlo.select {}, {}, {} : tensor<i1>, tensor<f64>", r, c, m, p));
          return r;
        }
        return binary("power", b, e);
      }
      case Kind::Func: {
        // Reserved before the helper values: a first node tan(x) writes %v1 = sine, %v2 = cosine,
        // then %v0 = divide %v1, %v2.
        const std::string r = fresh();
        const std::string_view f = n.name();
        const std::string a = name_of(n.args()[0]);
        static constexpr std::pair<std::string_view, std::string_view> kDirect[] = {
            {"sin", "sine"}, {"cos", "cosine"}, {"exp", "exponential"}, {"log", "log"},
            {"abs", "abs"},  {"sqrt", "sqrt"},  {"tanh", "tanh"}};
        for (const auto& [name, op] : kDirect) {
          if (f == name) {
            unary_into(r, op, a);
            return r;
          }
        }
        if (f == "tan") {
          const std::string s = unary("sine", a);
          const std::string c = unary("cosine", a);
          line(fmt::format("{} = stablehlo.divide {}, {}{}", r, s, c, kT));
          return r;
        }
        if (f == "sinh" || f == "cosh") {
          // cosh x = (e^x + e^-x)/2, a sum of two positive terms; sinh x =
          // (expm1(x) - expm1(-x))/2, two terms of one sign (e^x - e^-x
          // loses every digit for small x: sinh(1e-20) would be 0).
          const std::string_view op = f == "sinh" ? "exponential_minus_one" : "exponential";
          const std::string e1 = unary(op, a);
          const std::string ng = unary("negate", a);
          const std::string e2 = unary(op, ng);
          // For sinh(1e-20) the terms are 1e-20 and -1e-20, so d = 2e-20 and the result is 1e-20.
          const std::string d = binary(f == "sinh" ? "subtract" : "add", e1, e2);
          const std::string k = constant(2.0);
          line(fmt::format("{} = stablehlo.divide {}, {}{}", r, d, k, kT));
          return r;
        }
        failure_ = fmt::format("unsupported function: {}", f);
        return fresh();
      }
      default:
        // A symbol outside the inputs ends up here, since the constructor gave it no name.
        failure_ = "unsupported expression node";
        return fresh();
    }
  }

  const ExprPool& pool_;
  // Serves both as the name table and as the set of finished nodes.
  absl::flat_hash_map<ExprId, std::string> names_;
  std::vector<std::string> lines_;
  // A later failure overwrites an earlier one; callers only learn whether one is set.
  std::optional<std::string> failure_;
  std::optional<budget::BudgetError> stop_;
  uint64_t counter_ = 0;
};

}  // namespace

bool is_symbol_name(std::string_view name) {
  if (name.empty()) return false;
  // Explicit ASCII ranges keep the answer independent of the locale. "f$1" passes, "1f" and "a-b"
  // do not.
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!alpha(name[0])) return false;
  for (char c : name) {
    if (!(alpha(c) || (c >= '0' && c <= '9') || c == '$' || c == '.')) return false;
  }
  return true;
}

std::string constant_text(double x) {
  // Large enough for every finite double: the longest fixed texts, those of tiny values, need
  // under 330 characters.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  std::string s(buf, r.ptr);
  // 3 prints as "3" and becomes "3.0"; 1e-7 is already "0.0000001".
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::expected<std::string, std::string> print_module(ExprId expr, std::span<const ExprId> inputs,
                                                     std::string_view fn_name, const ExprPool& pool) {
  std::expected<std::string, ModuleError> text = print_module_or_stop(expr, inputs, fn_name, pool);
  if (text) return std::move(*text);
  // A stop answers the empty text, as a node that cannot be lowered does.
  if (std::holds_alternative<budget::BudgetError>(text.error())) return std::string();
  return std::unexpected(std::get<std::string>(std::move(text.error())));
}

std::expected<std::string, ModuleError> print_module_or_stop(ExprId expr, std::span<const ExprId> inputs,
                                                             std::string_view fn_name, const ExprPool& pool) {
  if (!is_symbol_name(fn_name)) {
    return std::unexpected(fmt::format(
        "'{}' cannot be used as the StableHLO function name: a name must match [A-Za-z_][A-Za-z0-9_$.]*", fn_name));
  }
  Lowering l(inputs, pool);
  const std::string result = l.lower(expr);
  // Must come before failed(), because a stop sets the failure too and would otherwise come back
  // as an empty text.
  if (const std::optional<budget::BudgetError>& stop = l.stop()) return std::unexpected(*stop);
  if (l.failed()) return std::string();
  std::string params;
  // Numbered as in the Lowering constructor, and unused inputs are declared as well.
  for (std::size_t i = 0; i < inputs.size(); ++i) params += fmt::format("{}%arg{}: tensor<f64>", i ? ", " : "", i);
  std::string body;
  // The template indents the first line, so only later ones bring their own break. The body is
  // empty when expr is itself an input.
  for (std::size_t i = 0; i < l.lines().size(); ++i) body += (i ? "\n    " : "") + l.lines()[i];
  return fmt::format("module {{\n  func.func @{}({}) -> tensor<f64> {{\n    {}\n    return {} : tensor<f64>\n  }}\n}}",
                     fn_name, params, body, result);
}

}  // namespace tessaryn::stablehlo
