#include "horner/horner.h"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/panic.h"
#include "budget/budget.h"
#include "kernel/display.h"
#include "kernel/numeric.h"
#include "kernel/walk.h"
#include "poly/unipoly.h"

namespace tessaryn::horner {

// Every kind has its case and the switch has no default, so a kind added
// without its text is a compile-time warning; InvalidName's text is the
// whole message.
std::string CEmitError::message() const {
  switch (kind_) {
    case Kind::UnsupportedFunction:
      return fmt::format("function '{}' has no C math.h equivalent", text_);
    case Kind::UnsupportedNode:
      return fmt::format("expression node not supported in C emission: {}", text_);
    case Kind::UnlistedSymbol:
      return fmt::format("symbol '{}' is not listed in the vars/var_names parameter", text_);
    case Kind::InvalidName: break;
    case Kind::Stopped: return stop_->message();
  }
  return text_;
}

std::string message_of(const HornerEmitError& e) {
  if (const auto* c = std::get_if<poly::ConversionError>(&e)) return c->message();
  if (const auto* b = std::get_if<budget::BudgetError>(&e)) return b->message();
  return std::get<CEmitError>(e).message();
}

namespace {

// Saturating arithmetic of the bounds.
uint64_t sat_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t sat_mul(uint64_t a, uint64_t b) { return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b; }

// Upper bounds on the degree in the variable and on the bits of the sum of
// the coefficients' absolute values.
struct Bounds {
  uint64_t degree = 0;
  uint64_t bits = 1;
};

// Polynomial steps run between two polls of the budget.
constexpr uint64_t kPollSteps = 4096;

}  // namespace

budget::CheckResult admit_polynomial(ExprId expr, ExprId var, const ExprPool& pool) {
  walk::Computed<Bounds> b = walk::post_order_compute<Bounds>(
      expr, pool, [&](ExprId id, const ExprData& n, const walk::NodeMemo<Bounds>& memo) {
        Bounds out;
        switch (n.kind()) {
          case Kind::Symbol:
            // The coefficient of x is 1: no bits of its own, so x^k adds
            // none (k bits here made a sum of a million monomials look like
            // a hundred gigabytes).
            out.degree = id == var ? 1 : 0;
            out.bits = 0;
            break;
          case Kind::Integer:
            out.bits = mpz_sizeinbase(n.integer().get(), 2);
            break;
          case Kind::Add:
            out.bits = 0;
            for (ExprId c : n.args()) {
              const Bounds& t = memo.at(c);
              out.degree = std::max(out.degree, t.degree);
              out.bits = std::max(out.bits, t.bits);
            }
            out.bits = sat_add(out.bits, 64 - static_cast<uint64_t>(__builtin_clzll(n.args().size() | 1)));
            break;
          case Kind::Mul:
            out.bits = 0;
            for (ExprId c : n.args()) {
              const Bounds& f = memo.at(c);
              out.degree = sat_add(out.degree, f.degree);
              out.bits = sat_add(out.bits, f.bits);
            }
            break;
          case Kind::Pow: {
            const ExprData& e = pool.node(n.exp());
            if (e.kind() == Kind::Integer && e.integer().sign() >= 0) {
              const uint64_t k = e.integer().fits_u64() ? e.integer().to_u64() : UINT64_MAX;
              const Bounds& base = memo.at(n.base());
              out.degree = sat_mul(base.degree, k);
              out.bits = sat_mul(base.bits, k);
            }
            break;
          }
          default:
            // Not a polynomial: the conversion refuses it; nothing to admit.
            break;
        }
        return std::optional<Bounds>(out);
      },
      walk::ArithmeticChildren{});
  if (!b) return std::unexpected(b.error().refusal);
  const Bounds& bounds = **b;
  return budget::check_bit_alloc(std::max<uint64_t>(bounds.bits, 1), sat_add(bounds.degree, 1));
}

namespace {

// Names the emitted code itself uses, and C's keywords.
constexpr std::array<std::string_view, 83> kReserved = {
    // C keywords (C11 and C23)
    "auto", "break", "case", "char", "const", "continue", "default", "do", "double", "else", "enum", "extern",
    "float", "for", "goto", "if", "inline", "int", "long", "register", "restrict", "return", "short", "signed",
    "sizeof", "static", "struct", "switch", "typedef", "union", "unsigned", "void", "volatile", "while", "bool",
    "true", "false", "nullptr", "alignas", "alignof", "static_assert", "thread_local", "typeof", "constexpr",
    // what the emitter writes
    "sin", "cos", "tan", "exp", "log", "fabs", "erf", "acos", "sinh", "cosh", "tanh", "sqrt", "erfc", "ceil",
    "asin", "atan", "log2", "exp2", "cbrt", "tgamma", "floor", "round", "log10", "pow", "fmin", "fmax", "atan2",
    "copysign", "NAN", "INFINITY", "main",
    // common <math.h> macros
    "HUGE_VAL", "M_PI", "M_E", "isnan", "isinf", "isfinite", "signbit", "fpclassify"};

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_temporary_name(std::string_view name) {
  if (name.size() < 3 || name.substr(0, 2) != "_t") return false;
  for (char c : name.substr(2)) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

std::string name_refusal(std::string_view name, std::string_view role) {
  return fmt::format(
      "'{}' cannot be used as {} in C: a name must be an ASCII identifier (letters, digits and '_', not starting "
      "with a digit, not starting with '__' or '_' and a capital) that is not a C keyword, a <math.h> name the "
      "emitted code uses, or a reserved name (out, _t<n>)",
      name, role);
}

// The variable map of one call: id -> C name, the later name winning.
struct VariableMap {
  absl::flat_hash_map<ExprId, std::string> names;
};

std::expected<VariableMap, CEmitError> build_variable_map(std::span<const ExprId> vars,
                                                          std::span<const std::string> var_names,
                                                          std::string_view fn_name, bool vector) {
  if (vars.size() != var_names.size()) panic("vars and var_names must have the same length");
  if (!is_safe_c_identifier(fn_name)) return std::unexpected(CEmitError::invalid_name(name_refusal(fn_name, "the function name")));
  // The variables are as many as the caller gives: the budget is polled
  // every 4096.
  VariableMap map;
  for (std::size_t i = 0; i < vars.size(); ++i) {
    if (i % 4096 == 4095) {
      if (auto s = budget::poll(4096); !s) return std::unexpected(CEmitError::stopped(s.error()));
    }
    const std::string& n = var_names[i];
    if (!is_safe_c_identifier(n) || (vector && n == "out")) {
      return std::unexpected(CEmitError::invalid_name(name_refusal(n, "a variable name")));
    }
    map.names.insert_or_assign(vars[i], n);
  }
  // Two different variables must not share a parameter name.
  absl::flat_hash_map<std::string_view, ExprId> owner;
  for (std::size_t i = 0; i < vars.size(); ++i) {
    if (i % 4096 == 4095) {
      if (auto s = budget::poll(4096); !s) return std::unexpected(CEmitError::stopped(s.error()));
    }
    auto [it, fresh] = owner.try_emplace(var_names[i], vars[i]);
    if (!fresh && it->second != vars[i]) {
      return std::unexpected(CEmitError::invalid_name(
          fmt::format("two different variables would both be named '{}' in the C function", var_names[i])));
    }
  }
  return map;
}

// Decimal digits + ".0" for an integer of at most 53 bits, else the double
// literal of its rounding.
std::string integer_text(const Integer& n) {
  if (n.bit_length() <= 53) return n.to_string() + ".0";
  return c_double_literal(numeric::integer_to_f64(n));
}

constexpr std::pair<std::string_view, std::string_view> kUnary[] = {
    {"sin", "sin"},     {"cos", "cos"},     {"tan", "tan"},     {"exp", "exp"},     {"log", "log"},
    {"abs", "fabs"},    {"erf", "erf"},     {"acos", "acos"},   {"sinh", "sinh"},   {"cosh", "cosh"},
    {"tanh", "tanh"},   {"sqrt", "sqrt"},   {"erfc", "erfc"},   {"ceil", "ceil"},   {"asin", "asin"},
    {"atan", "atan"},   {"log2", "log2"},   {"exp2", "exp2"},   {"cbrt", "cbrt"},   {"gamma", "tgamma"},
    {"tgamma", "tgamma"}, {"floor", "floor"}, {"round", "round"}, {"log10", "log10"}};

const std::string_view* unary_c_name(std::string_view f) {
  for (const auto& [n, c] : kUnary) {
    if (n == f) return &c;
  }
  return nullptr;
}

bool is_word_char(unsigned char c) {
  return c >= 0x80 || is_ascii_alpha(static_cast<char>(c)) || is_ascii_digit(static_cast<char>(c)) || c == '-' ||
         c == '.' || c == '_';
}

bool should_hoist(const std::string& s) {
  if (s.size() <= 24 || s.front() == '(') return false;
  for (unsigned char c : s) {
    if (!is_word_char(c)) return true;
  }
  return false;
}

// The printer of one call. The walk is an explicit post-order over the
// children a node's text needs, so deep expressions do not grow the stack;
// every node is printed once (memo), which keeps shared DAGs linear.
class Printer {
 public:
  Printer(const ExprPool& pool, VariableMap vars) : pool_(pool), vars_(std::move(vars)) {}

  std::expected<std::string, CEmitError> value(ExprId root) {
    if (auto r = ensure(root); !r) return std::unexpected(r.error());
    return text_of(root);
  }
  std::expected<std::string, CEmitError> condition(ExprId id);

  std::vector<std::string>& temporaries() { return temporaries_; }

 private:
  // The text of a variable or of a node printed already (empty for any
  // other). The reference holds until the next store.
  const std::string& text_of(ExprId id) const {
    static const std::string kNone;
    if (const auto it = vars_.names.find(id); it != vars_.names.end()) return it->second;
    const auto it = memo_.find(id);
    return it == memo_.end() ? kNone : it->second;
  }

  // Before a node's text of about `bytes` bytes is built from its children's:
  // a large one is charged to the budget (a step per 4 KiB, polled) and
  // admitted beside the texts the printer holds already, so a shared DAG
  // whose text doubles at every level stops on its limit, or is refused
  // once it would not fit in memory, between two copies rather than after
  // many. The stop or the refusal when the printing must stop (a refusal of
  // the byte limit is recorded in the thread's slot as well, as poll()
  // records a stop).
  std::expected<void, CEmitError> admit_text(uint64_t bytes) {
    if (bytes < kLargeText) return {};
    if (auto s = budget::poll(bytes / 4096); !s) return std::unexpected(CEmitError::stopped(s.error()));
    if (auto r = budget::check_alloc_bytes(held_ + bytes); !r) {
      budget::record_refusal(r.error());
      return std::unexpected(CEmitError::stopped(r.error()));
    }
    return {};
  }
  uint64_t size_of(ExprId id) const { return text_of(id).size(); }
  bool done(ExprId id) const { return vars_.names.contains(id) || memo_.contains(id); }

  // Prints every node below `root` that its text needs, children first in
  // the order the rules of print() visit them.
  std::expected<void, CEmitError> ensure(ExprId root) {
    struct Frame {
      ExprId id;
      bool expanded;
    };
    std::vector<Frame> stack{{root, false}};
    // Written out: completion is the printer's own memo, and a check may fail with a CEmitError.
    while (!stack.empty()) {
      // A budget stop ends the walk as the printing's stop.
      if (auto s = budget::poll(); !s) return std::unexpected(CEmitError::stopped(s.error()));
      Frame f = stack.back();
      if (done(f.id)) {
        stack.pop_back();
        continue;
      }
      if (!f.expanded) {
        stack.back().expanded = true;
        const ExprData& n = pool_.node(f.id);
        std::vector<ExprId> kids = value_children(f.id, n);
        if (auto r = check_before_children(n); !r) return r;
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
          if (!done(*it)) stack.push_back({*it, false});
        }
        continue;
      }
      stack.pop_back();
      auto s = print(f.id);
      if (!s) return std::unexpected(s.error());
      store(f.id, std::move(*s));
    }
    return {};
  }

  // The nodes whose value texts a node's own text is made of (conditions of
  // a Piecewise are handled by condition(), which prints their operands).
  std::vector<ExprId> value_children(ExprId, const ExprData& n) const {
    switch (n.kind()) {
      case Kind::Add:
      case Kind::Mul:
      case Kind::Func:
        return {n.args().begin(), n.args().end()};
      case Kind::Pow:
        return {n.base(), n.exp()};
      case Kind::Piecewise:
        return {n.default_value()};
      default:
        return {};
    }
  }

  // Failures that the printer reports before looking at the children, so the
  // first failure in left-to-right order is the one returned.
  std::expected<void, CEmitError> check_before_children(const ExprData& n) const {
    switch (n.kind()) {
      case Kind::Symbol:
        return std::unexpected(CEmitError::unlisted_symbol(std::string(n.name())));
      case Kind::Predicate:
      case Kind::Forall:
      case Kind::Exists:
      case Kind::BigO:
      case Kind::RootSum:
        return std::unexpected(CEmitError::unsupported_node(debug_text(n)));
      default:
        return {};
    }
  }

  std::string debug_text(const ExprData& n) const {
    // The plain printer's text of an interned copy is what error messages show.
    std::string s = std::string(kind_name(n.kind())) + "(";
    std::string body;
    bool first = true;
    for (ExprId c : n.ids()) {
      if (!first) body += ", ";
      first = false;
      display::fmt_plain(pool_, c, body);
    }
    if (n.kind() == Kind::Predicate) s = std::string(predicate_kind_name(n.predicate_kind())) + "(";
    return s + body + ")";
  }

  void store(ExprId id, std::string s) {
    held_ += s.size();
    if (should_hoist(s)) {
      std::string name = fmt::format("_t{}", counter_++);
      temporaries_.push_back(fmt::format("    double {} = {};", name, s));
      memo_.emplace(id, std::move(name));
    } else {
      memo_.emplace(id, std::move(s));
    }
  }

  std::expected<std::string, CEmitError> print(ExprId id);

  const ExprPool& pool_;
  VariableMap vars_;
  absl::flat_hash_map<ExprId, std::string> memo_;
  std::vector<std::string> temporaries_;
  uint64_t counter_ = 0;
  uint64_t held_ = 0;  // bytes of the texts printed so far
  // Texts below this size are built without a poll of their own.
  static constexpr uint64_t kLargeText = uint64_t{1} << 16;
};

std::expected<std::string, CEmitError> Printer::print(ExprId id) {
  const ExprData& n = pool_.node(id);
  switch (n.kind()) {
    case Kind::Integer:
      return integer_text(n.integer());
    case Kind::Rational:
      return c_double_literal(numeric::rational_to_f64(n.rational()));
    case Kind::Float:
      return c_double_literal(mpfr_get_d(n.flt().get(), MPFR_RNDN));
    case Kind::Add:
    case Kind::Mul: {
      uint64_t bytes = 2 + 3 * n.args().size();
      for (ExprId c : n.args()) bytes += size_of(c);
      if (auto r = admit_text(bytes); !r) return std::unexpected(r.error());
      std::string s = "(";
      s.reserve(bytes);
      const char* sep = n.kind() == Kind::Add ? " + " : " * ";
      bool first = true;
      for (ExprId c : n.args()) {
        if (!first) s += sep;
        first = false;
        s += text_of(c);
      }
      return s + ")";
    }
    case Kind::Pow: {
      if (auto r = admit_text(4 * size_of(n.base()) + size_of(n.exp()) + 32); !r) return std::unexpected(r.error());
      const std::string& b = text_of(n.base());
      const std::string& e = text_of(n.exp());
      const ExprData& en = pool_.node(n.exp());
      if (en.kind() != Kind::Integer) return fmt::format("pow({}, {})", b, e);
      const Integer& k = en.integer();
      if (k.fits_i64()) {
        switch (k.to_i64()) {
          case 0: return std::string("1.0");
          case 1: return b;
          case 2: return fmt::format("({} * {})", b, b);
          case 3: return fmt::format("({} * {} * {})", b, b, b);
          case -1: return fmt::format("(1.0 / {})", b);
          default: break;
        }
      }
      if (numeric::integer_is_exact_f64(k)) return fmt::format("pow({}, {})", b, e);
      if (mpz_odd_p(k.get())) return fmt::format("copysign(pow(fabs({}), {}), {})", b, e, b);
      return fmt::format("pow(fabs({}), {})", b, e);
    }
    case Kind::Func: {
      const std::string_view f = n.name();
      const auto args = n.args();
      uint64_t bytes = 64;
      for (ExprId c : args) bytes += 2 * size_of(c);
      if (auto r = admit_text(bytes); !r) return std::unexpected(r.error());
      if (args.size() == 2) {
        const std::string &a = text_of(args[0]), &b = text_of(args[1]);
        if (f == "pow") return fmt::format("pow({}, {})", a, b);
        if (f == "min") return fmt::format("fmin({}, {})", a, b);
        if (f == "max") return fmt::format("fmax({}, {})", a, b);
        if (f == "atan2") return fmt::format("atan2({}, {})", a, b);
      } else if (args.size() == 1) {
        const std::string& a = text_of(args[0]);
        if (f == "sign") return fmt::format("(({}) > 0.0 ? 1.0 : (({}) < 0.0 ? -1.0 : 0.0))", a, a);
        if (const std::string_view* c = unary_c_name(f)) return fmt::format("{}({})", *c, a);
      }
      return std::unexpected(CEmitError::unsupported_function(std::string(f)));
    }
    case Kind::Piecewise: {
      std::string acc = text_of(n.default_value());
      for (std::size_t i = n.branch_count(); i-- > 0;) {
        auto cond = condition(n.condition(i));
        if (!cond) return std::unexpected(cond.error());
        if (auto r = ensure(n.value(i)); !r) return std::unexpected(r.error());
        if (auto r = admit_text(cond->size() + size_of(n.value(i)) + acc.size() + 16); !r)
          return std::unexpected(r.error());
        acc = fmt::format("(({}) ? ({}) : ({}))", *cond, text_of(n.value(i)), acc);
      }
      return acc;
    }
    default:
      return std::unexpected(CEmitError::unsupported_node(debug_text(n)));
  }
}

std::expected<std::string, CEmitError> Printer::condition(ExprId id) {
  const ExprData& n = pool_.node(id);
  if (n.kind() != Kind::Predicate) {
    return std::unexpected(CEmitError::unsupported_node("expected a Predicate node in condition position"));
  }
  const PredicateKind k = n.predicate_kind();
  switch (k) {
    case PredicateKind::Lt:
    case PredicateKind::Le:
    case PredicateKind::Gt:
    case PredicateKind::Ge:
    case PredicateKind::Eq:
    case PredicateKind::Ne: {
      auto a = value(n.args()[0]);
      if (!a) return a;
      auto b = value(n.args()[1]);
      if (!b) return b;
      static constexpr std::string_view kOps[] = {"<", "<=", ">", ">=", "==", "!="};
      return fmt::format("({}) {} ({})", *a, kOps[static_cast<int>(k)], *b);
    }
    case PredicateKind::And:
    case PredicateKind::Or: {
      std::string s = "(";
      bool first = true;
      for (ExprId c : n.args()) {
        auto t = condition(c);
        if (!t) return t;
        if (!first) s += k == PredicateKind::And ? " && " : " || ";
        first = false;
        s += *t;
      }
      return s + ")";
    }
    case PredicateKind::Not: {
      auto a = condition(n.args()[0]);
      if (!a) return a;
      return fmt::format("!({})", *a);
    }
    case PredicateKind::True:
      return std::string("1");
    case PredicateKind::False:
      return std::string("0");
  }
  panic("condition printer: unknown predicate kind");
}

std::string join(const std::vector<std::string>& lines, std::string_view sep) {
  std::string s;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) s += sep;
    s += lines[i];
  }
  return s;
}

std::string parameters(std::span<const std::string> var_names) {
  std::string s;
  for (std::size_t i = 0; i < var_names.size(); ++i) {
    if (i) s += ", ";
    s += "double " + var_names[i];
  }
  return s;
}

}  // namespace

bool is_safe_c_identifier(std::string_view name) {
  if (name.empty() || !(is_ascii_alpha(name[0]) || name[0] == '_')) return false;
  for (char c : name) {
    if (!(is_ascii_alpha(c) || is_ascii_digit(c) || c == '_')) return false;
  }
  if (name.size() >= 2 && name[0] == '_' && (name[1] == '_' || (name[1] >= 'A' && name[1] <= 'Z'))) return false;
  if (is_temporary_name(name)) return false;
  for (std::string_view r : kReserved) {
    if (r == name) return false;
  }
  return true;
}

std::string c_double_literal(double x) {
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x > 0 ? "INFINITY" : "-INFINITY";
  char buf[64];
  const double a = std::fabs(x);
  if (x == 0.0 || (a >= 1e-4 && a < 1e16)) {
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
  }
  return display::exponent_text(x);
}

std::expected<ExprId, HornerFormError> horner_form(ExprId expr, ExprId var, ExprPool& pool) {
  if (budget::CheckResult admitted = admit_polynomial(expr, var, pool); !admitted)
    return std::unexpected(admitted.error());
  auto p = poly::UniPoly::from_expr(expr, var, pool);
  if (!p) {
    if (const budget::BudgetError* stop = p.error().budget_refusal()) return std::unexpected(*stop);
    return std::unexpected(p.error());
  }
  if (p->is_zero()) return pool.integer_i32(0);
  const int64_t deg = p->degree();
  ExprId acc = pool.integer(p->poly.coeff(static_cast<uint64_t>(deg)));
  for (int64_t i = deg - 1; i >= 0; --i) {
    if (static_cast<uint64_t>(i) % kPollSteps == 0) {
      if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    }
    const ExprId m = pool.mul({var, acc});
    const ExprId t = pool.integer(p->poly.coeff(static_cast<uint64_t>(i)));
    acc = pool.add({t, m});
  }
  return acc;
}

std::expected<std::string, HornerEmitError> emit_c(ExprId expr, ExprId var, std::string_view var_name,
                                                   std::string_view fn_name, const ExprPool& pool) {
  if (!is_safe_c_identifier(fn_name)) return std::unexpected(CEmitError::invalid_name(name_refusal(fn_name, "the function name")));
  if (!is_safe_c_identifier(var_name)) return std::unexpected(CEmitError::invalid_name(name_refusal(var_name, "a variable name")));
  if (budget::CheckResult admitted = admit_polynomial(expr, var, pool); !admitted)
    return std::unexpected(admitted.error());
  auto p = poly::UniPoly::from_expr(expr, var, pool);
  if (!p) {
    if (const budget::BudgetError* stop = p.error().budget_refusal()) return std::unexpected(*stop);
    return std::unexpected(p.error());
  }
  // c0 + x * (c1 + x * (... + x * (cN))), written left to right in one
  // buffer: the nested form is a prefix per coefficient, the leading
  // coefficient, then one closing parenthesis per level.
  std::string acc = "0.0";
  if (!p->is_zero()) {
    const int64_t deg = p->degree();
    acc.clear();
    for (int64_t i = 0; i < deg; ++i) {
      if (static_cast<uint64_t>(i) % kPollSteps == 0) {
        if (auto s = budget::poll(); !s) return std::unexpected(s.error());
      }
      acc += integer_text(p->poly.coeff(static_cast<uint64_t>(i)));
      acc += " + ";
      acc += var_name;
      acc += " * (";
    }
    acc += integer_text(p->poly.coeff(static_cast<uint64_t>(deg)));
    acc.append(static_cast<std::size_t>(deg), ')');
  }
  return fmt::format("double {}(double {}) {{\n    return {};\n}}\n", fn_name, var_name, acc);
}

std::expected<std::string, CEmitError> emit_c_functions(ExprId expr, std::span<const ExprId> vars,
                                                        std::span<const std::string> var_names,
                                                        std::string_view fn_name, const ExprPool& pool) {
  auto map = build_variable_map(vars, var_names, fn_name, false);
  if (!map) return std::unexpected(map.error());
  Printer printer(pool, std::move(*map));
  auto text = printer.value(expr);
  if (!text) return std::unexpected(text.error());
  std::string body;
  if (!printer.temporaries().empty()) body = join(printer.temporaries(), "\n") + "\n";
  body += fmt::format("    return {};\n", *text);
  return fmt::format("double {}({}) {{\n{}}}\n", fn_name, parameters(var_names), body);
}

std::expected<std::string, CEmitError> emit_c_vector(std::span<const ExprId> exprs, std::span<const ExprId> vars,
                                                     std::span<const std::string> var_names,
                                                     std::string_view fn_name, const ExprPool& pool) {
  auto map = build_variable_map(vars, var_names, fn_name, true);
  if (!map) return std::unexpected(map.error());
  Printer printer(pool, std::move(*map));
  // The expressions are as many as the caller gives: polled every 4096 too
  // (a line of an expression printed already polls nothing else).
  std::vector<std::string> lines;
  lines.reserve(exprs.size());
  for (std::size_t i = 0; i < exprs.size(); ++i) {
    if (i % 4096 == 4095) {
      if (auto s = budget::poll(4096); !s) return std::unexpected(CEmitError::stopped(s.error()));
    }
    auto text = printer.value(exprs[i]);
    if (!text) return std::unexpected(text.error());
    lines.push_back(fmt::format("    out[{}] = {};", i, *text));
  }
  std::string params = parameters(var_names);
  params += params.empty() ? "double *out" : ", double *out";
  std::string body = join(lines, "\n") + "\n";
  if (!printer.temporaries().empty()) body = join(printer.temporaries(), "\n") + "\n" + body;
  return fmt::format("void {}({}) {{\n{}}}\n", fn_name, params, body);
}

}  // namespace tessaryn::horner
