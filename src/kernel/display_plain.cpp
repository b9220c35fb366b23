// The plain-text printer.
//
// The printer walks the expression with an explicit work stack: a node writes
// the text in front of its first child at once and pushes the rest (children
// and the literal text between and after them) in reverse order. The stack
// holds at most the pending tails of the open nodes, so deep expressions
// cannot exhaust the machine stack, and every step writes output or pops a
// task, so the work is linear in the length of the text.
#include <mpfr.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/display.h"
#include "kernel/display_detail.h"

namespace tessaryn::display {
namespace {

// Operator symbols in PredicateKind order.
constexpr std::array<std::string_view, kPredicateKindCount> kPlainPredicateOps = {
    "<", "\xE2\x89\xA4" /* ≤ */, ">", "\xE2\x89\xA5" /* ≥ */, "=", "\xE2\x89\xA0" /* ≠ */,
    "\xE2\x88\xA7" /* ∧ */, "\xE2\x88\xA8" /* ∨ */, "\xC2\xAC" /* ¬ */, "True", "False"};

// The kinds whose text is parenthesised as an operand of a power.
bool wrapped_as_power_operand(Kind k) {
  switch (k) {
    case Kind::Rational:
    case Kind::Pow:
    case Kind::Piecewise:
    case Kind::Predicate:
    case Kind::Forall:
    case Kind::Exists:
    case Kind::BigO:
    case Kind::RootSum:
      return true;
    default:
      return false;
  }
}

// Whether the plain text of a node that is not wrapped as a power operand
// starts with "-". Only leaves and function names can put a "-" first: sums
// and products start with "(".
bool text_starts_with_minus(const ExprData& n) {
  switch (n.kind()) {
    case Kind::Symbol:
    case Kind::Func:
      return !n.name().empty() && n.name().front() == '-';
    case Kind::Integer:
      return n.integer().sign() < 0;
    case Kind::Float:
      return mpfr_signbit(n.flt().get()) != 0;  // also "-NaN", "-inf", "-0"
    default:
      return false;
  }
}

struct Task {
  enum Op : uint8_t { kNode, kText, kBase, kExponent };
  Op op;
  ExprId id;
  std::string_view text;
};

// Tasks run between two polls of the budget by a polling printer.
constexpr std::uint32_t kPollTasks = 4096;

class PlainPrinter {
 public:
  PlainPrinter(const ExprPool& pool, std::string& sink, bool polled = false)
      : pool_(pool), out_(sink), polled_(polled) {}

  // Writes the text of `root`; the refusal when a polling printer was
  // stopped by the budget (also left in the pending slot; the text is then
  // partial).
  budget::CheckResult run(ExprId root) {
    stack_.push_back({Task::kNode, root, {}});
    std::uint32_t tasks = 0;
    while (!stack_.empty()) {
      if (polled_ && ++tasks == kPollTasks) {
        tasks = 0;
        if (budget::CheckResult s = budget::poll(); !s) return s;
      }
      const Task t = stack_.back();
      stack_.pop_back();
      switch (t.op) {
        case Task::kText:
          out_.append(t.text);
          break;
        case Task::kNode:
          node(t.id);
          break;
        case Task::kBase:
        case Task::kExponent:
          operand(t.id, t.op == Task::kBase);
          break;
      }
    }
    return {};
  }

 private:
  void text(std::string_view s) { stack_.push_back({Task::kText, 0, s}); }
  void child(ExprId id) { stack_.push_back({Task::kNode, id, {}}); }

  // Pushes `ids` separated by `sep`, to be printed left to right.
  void list(std::span<const ExprId> ids, std::string_view sep) {
    for (std::size_t i = ids.size(); i-- > 0;) {
      child(ids[i]);
      if (i > 0) text(sep);
    }
  }

  void operand(ExprId id, bool is_base) {
    const ExprData& n = pool_.node(id);
    const bool wrap =
        wrapped_as_power_operand(n.kind()) || (is_base && text_starts_with_minus(n));
    if (wrap) {
      out_.push_back('(');
      text(")");
    }
    child(id);
  }

  void node(ExprId id) {
    const ExprData& n = pool_.node(id);
    switch (n.kind()) {
      case Kind::Symbol:
        out_.append(n.name());
        break;
      case Kind::Integer:
        detail::append_mpz(out_, n.integer().get());
        break;
      case Kind::Rational:
        fmt_rational_plain(n.rational(), out_);
        break;
      case Kind::Float:
        fmt_float_plain(n.flt(), n.prec(), out_);
        break;
      case Kind::Add:
      case Kind::Mul:
        out_.push_back('(');
        text(")");
        list(n.args(), n.kind() == Kind::Add ? " + " : " * ");
        break;
      case Kind::Pow:
        stack_.push_back({Task::kExponent, n.exp(), {}});
        text("^");
        stack_.push_back({Task::kBase, n.base(), {}});
        break;
      case Kind::Func:
        out_.append(n.name());
        out_.push_back('(');
        text(")");
        list(n.args(), ", ");
        break;
      case Kind::Piecewise: {
        out_.append("Piecewise(");
        text(")");
        child(n.default_value());
        text("; default=");
        for (std::size_t i = n.branch_count(); i-- > 0;) {
          text(")");
          child(n.value(i));
          text(", ");
          child(n.condition(i));
          text(i > 0 ? ", (" : "(");
        }
        break;
      }
      case Kind::Predicate:
        predicate(n);
        break;
      case Kind::Forall:
      case Kind::Exists:
        out_.append(n.kind() == Kind::Forall ? "\xE2\x88\x80 " /* ∀ */ : "\xE2\x88\x83 " /* ∃ */);
        child(n.body());
        text(" . ");
        child(n.var());
        break;
      case Kind::BigO:
        out_.append("O(");
        text(")");
        child(n.arg());
        break;
      case Kind::RootSum:
        out_.append("RootSum(");
        text(")");
        child(n.body());
        text(" . ");
        child(n.var());
        text(", ");
        child(n.poly());
        break;
    }
  }

  void predicate(const ExprData& n) {
    const PredicateKind k = n.predicate_kind();
    const auto args = n.args();
    const std::string_view op = kPlainPredicateOps[static_cast<std::size_t>(k)];
    switch (k) {
      case PredicateKind::True:
      case PredicateKind::False:
        out_.append(op);
        return;
      case PredicateKind::And:
      case PredicateKind::Or:
        out_.push_back('(');
        text(")");
        list(args, k == PredicateKind::And ? " \xE2\x88\xA7 " : " \xE2\x88\xA8 ");
        return;
      default:
        break;
    }
    if (k == PredicateKind::Not && args.size() == 1) {
      out_.append(op);
      out_.push_back('(');
      text(")");
      child(args[0]);
    } else if (args.size() == 2) {
      out_.push_back('(');
      text(")");
      child(args[1]);
      text(" ");
      text(op);
      text(" ");
      child(args[0]);
    } else {
      out_.append(op);
      out_.push_back('(');
      text(")");
      list(args, ", ");
    }
  }

  const ExprPool& pool_;
  std::string& out_;
  bool polled_;
  std::vector<Task> stack_;
};

}  // namespace

void fmt_plain(const ExprPool& pool, ExprId id, std::string& sink) {
  (void)PlainPrinter(pool, sink).run(id);
}

std::expected<std::string, budget::BudgetError> plain_text_polled(const ExprPool& pool, ExprId id) {
  std::string text;
  if (budget::CheckResult s = PlainPrinter(pool, text, true).run(id); !s) return std::unexpected(s.error());
  return text;
}

void fmt_rational_plain(const Rational& value, std::string& sink) {
  detail::append_mpz(sink, value.num_ptr());
  if (mpz_cmp_ui(value.den_ptr(), 1) != 0) {
    sink.push_back('/');
    detail::append_mpz(sink, value.den_ptr());
  }
}

void fmt_float_plain(const Float& value, uint32_t prec, std::string& sink) {
  mpfr_srcptr x = value.get();
  const bool negative = mpfr_signbit(x) != 0;
  if (mpfr_nan_p(x)) {
    sink.append(negative ? "-NaN" : "NaN");
    return;
  }
  if (mpfr_inf_p(x)) {
    sink.append(negative ? "-inf" : "inf");
    return;
  }
  if (mpfr_zero_p(x)) {
    sink.append(negative ? "-0.0" : "0.0");
    return;
  }

  // The round-trip digit count 1 + ceil(p * log10 2) of the declared
  // precision (the value's own precision stands in for a declared 0).
  const mpfr_prec_t p = prec > 0 ? static_cast<mpfr_prec_t>(prec) : mpfr_get_prec(x);
  const std::size_t m = mpfr_get_str_ndigits(10, p);
  mpfr_exp_t e = 0;
  char* raw = mpfr_get_str(nullptr, &e, 10, m, x, MPFR_RNDN);
  std::string_view digits(raw);
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);

  const std::size_t start = sink.size();
  if (negative) sink.push_back('-');
  if (e >= 1 && static_cast<std::size_t>(e) <= digits.size()) {
    const auto point = static_cast<std::size_t>(e);
    sink.append(digits.substr(0, point));
    if (point < digits.size()) {
      sink.push_back('.');
      sink.append(digits.substr(point));
    }
  } else {
    sink.push_back(digits.front());
    sink.push_back('.');
    sink.append(digits.substr(1));
    sink.push_back('e');
    sink.append(std::to_string(static_cast<long long>(e) - 1));
  }
  mpfr_free_str(raw);
  if (sink.find_first_of(".eE", start) == std::string::npos) sink.append(".0");
}

std::string exponent_text(double v, std::optional<int> decimals) {
  char buf[128];
  const std::to_chars_result r = decimals ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, *decimals)
                                          : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view s(buf, r.ptr);
  const std::size_t e = s.find('e');
  if (e == std::string_view::npos) return std::string(s);  // nan, -nan, inf, -inf
  // The exponent is a sign and at least two digits ("e+05", "e-123").
  std::string_view digits = s.substr(e + 2);
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  std::string out(s.substr(0, e));
  out += s[e + 1] == '-' ? "e-" : "e";
  out += digits;
  return out;
}

}  // namespace tessaryn::display

namespace tessaryn {

std::string to_plain_string(const ExprPool& pool, ExprId id) {
  std::string s;
  display::fmt_plain(pool, id, s);
  return s;
}

}  // namespace tessaryn
