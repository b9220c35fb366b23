// One scan of a node's operands that tells which rules of the default list
// are sure to decline there.
//
// Most rules of sums, products and powers begin with a test on their
// operands (a nested operand of the same kind, an Integer 0 or 1, two
// numbers, a factor -1 beside a sum, operands out of order, a repeated
// factor, the kinds of a power's base and exponent) and decline when it
// fails. At a node with many rules those tests each walk the operands
// again; the summary below is made once per node and the rule passes answer
// the same tests from it. Each test is a necessary condition of its rule
// applying, so a rule passed over would have declined: values, steps and
// the nodes interned are those of trying every rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kernel/pool.h"
#include "simplify/rule.h"

namespace tessaryn::rules {

struct OperandSummary {
  // Of a sum or product:
  uint32_t size = 0;
  uint32_t numbers = 0;            // Integer and Rational operands
  // The powers of the imaginary unit (I, or I to an Integer) among the
  // operands of a product with fewer than two numbers; otherwise the
  // Symbol and Pow operands, which bound them.
  uint32_t imaginary_powers = 0;
  uint32_t powers = 0;             // Pow operands
  uint32_t rationals = 0;
  bool nested = false;             // an operand of the node's own kind
  bool zero = false;               // the Integers 0, 1 and -1 among the operands
  bool one = false;
  bool minus_one = false;
  bool sorted = true;              // operand ids in non-decreasing order
  bool repeated = false;           // two neighbouring operands are one node
  // Of a power:
  Kind base_kind = Kind::Integer;
  Kind exp_kind = Kind::Integer;
  bool exp_zero = false;           // the exponent is the Integer 0, 1
  bool exp_one = false;
  bool base_imaginary_unit = false;  // only looked at for an Integer exponent
  // Of a function (size: its argument count):
  Kind arg_kind = Kind::Integer;     // of the first argument, when there is one
  bool sqrt_name = false;            // named sqrt
  bool arg_or_conjugate = false;     // named arg or conjugate
};

// For a power of the imaginary unit, the node of its exponent: the unit
// itself stands for the exponent 1, Pow(I, Integer k) gives the node of k;
// nothing for any other node. The exponent comes back as its node, so no
// Integer is copied to read it.
inline std::optional<ExprId> imaginary_power(const ExprPool& pool, ExprId id) {
  const Kind k = pool.kind(id);
  if (k == Kind::Symbol) return pool.is_imaginary_unit(id) ? std::optional<ExprId>(id) : std::nullopt;
  if (k != Kind::Pow) return std::nullopt;
  const ExprData& n = pool.node(id);
  if (pool.kind(n.exp()) != Kind::Integer || !pool.is_imaginary_unit(n.base())) return std::nullopt;
  return n.exp();
}

// The summary of an Add or Mul node (given its entry).
inline OperandSummary summarize_operands(const ExprPool& pool, const ExprData& n) {
  OperandSummary s;
  const Kind kind = n.kind();
  const auto args = n.args();
  s.size = static_cast<uint32_t>(args.size());
  ExprId last = 0;
  bool first = true;
  for (ExprId a : args) {
    s.sorted &= a >= last;
    s.repeated |= !first && a == last;
    first = false;
    last = a;
    const Kind ak = pool.kind(a);
    switch (ak) {
      case Kind::Integer:
        ++s.numbers;
        s.zero |= pool.is_small_integer(a, 0);
        s.one |= pool.is_small_integer(a, 1);
        s.minus_one |= pool.is_small_integer(a, -1);
        break;
      case Kind::Rational:
        ++s.numbers;
        ++s.rationals;
        break;
      case Kind::Pow: ++s.powers; [[fallthrough]];
      case Kind::Symbol: ++s.imaginary_powers; break;
      default: s.nested |= ak == kind; break;
    }
  }
  // Only a product with fewer than two numbers needs the exact count, and
  // only when two of its operands may be powers of I.
  if (kind == Kind::Mul && s.numbers < 2 && s.imaginary_powers >= 2) {
    s.imaginary_powers = 0;
    for (ExprId a : args) s.imaginary_powers += imaginary_power(pool, a) ? 1 : 0;
  }
  return s;
}

inline OperandSummary summarize_operands(const ExprPool& pool, ExprId node) {
  return summarize_operands(pool, pool.node(node));
}

// The summary of a Pow node (given its entry).
inline OperandSummary summarize_power(const ExprPool& pool, const ExprData& n) {
  OperandSummary s;
  const ExprId b = n.base(), e = n.exp();
  s.base_kind = pool.kind(b);
  s.exp_kind = pool.kind(e);
  if (s.exp_kind == Kind::Integer) {
    s.exp_zero = pool.is_small_integer(e, 0);
    s.exp_one = pool.is_small_integer(e, 1);
    s.base_imaginary_unit = s.base_kind == Kind::Symbol && pool.is_imaginary_unit(b);
  }
  return s;
}

inline OperandSummary summarize_power(const ExprPool& pool, ExprId node) {
  return summarize_power(pool, pool.node(node));
}

// The summary of a Func node (given its entry).
inline OperandSummary summarize_function(const ExprPool& pool, const ExprData& n) {
  OperandSummary s;
  const auto args = n.args();
  s.size = static_cast<uint32_t>(args.size());
  if (!args.empty()) s.arg_kind = pool.kind(args[0]);
  const std::string_view name = n.name();
  s.sqrt_name = name == "sqrt";
  s.arg_or_conjugate = name == "arg" || name == "conjugate";
  return s;
}
inline OperandSummary summarize_function(const ExprPool& pool, ExprId node) {
  return summarize_function(pool, pool.node(node));
}

// The operand test a rule's quick exit makes on nodes of one kind.
enum class QuickTest : uint8_t {
  kNone,           // the rule is always tried
  kNested,         // flatten_mul, flatten_add
  kZero,           // mul_zero, add_zero
  kOne,            // mul_one
  kFoldProduct,    // const_fold: two numbers or two powers of I
  kFoldSum,        // const_fold: two numbers
  kMinusOnePair,   // distribute_neg_over_add: two factors, one of them -1
  kUnsorted,       // canonical_order
  kRepeatedFactor, // collect_mul_factors: a power, or factors not all distinct
  kExpZero,        // pow_zero: the exponent 0
  kExpOne,         // pow_one: the exponent 1
  kFoldPower,      // const_fold on a power
  kRootOfPower,    // sqrt_of_even_power on a power: a power to a Rational
  kFoldFunction,   // const_fold on a function: one argument, a number (but for arg, conjugate)
  kSqrtOfInteger,  // sqrt_integer: sqrt of one Integer
  kSqrtOfPower,    // sqrt_of_even_power on a function: sqrt of one power
};
inline constexpr std::size_t kQuickTests = 16;

// The test of `rule` on nodes of kind `k` (kNone for every other rule and
// kind).
QuickTest quick_test_for(const SimplifyRule* rule, Kind k);

// The tests that fail on a sum's or product's summary (bit t for test t),
// among those made on sums and products: at once, without a branch per
// test.
inline uint32_t failing_operand_tests(const OperandSummary& s) {
  auto bit = [](QuickTest t, bool fails) { return static_cast<uint32_t>(fails) << static_cast<unsigned>(t); };
  return bit(QuickTest::kNested, !s.nested) | bit(QuickTest::kZero, !s.zero) | bit(QuickTest::kOne, !s.one) |
         bit(QuickTest::kFoldProduct, s.numbers < 2 && s.imaginary_powers < 2) |
         bit(QuickTest::kFoldSum, s.numbers < 2) |
         bit(QuickTest::kMinusOnePair, !(s.size == 2 && (s.minus_one || s.rationals > 0))) |
         bit(QuickTest::kUnsorted, s.sorted) |
         bit(QuickTest::kRepeatedFactor, s.powers == 0 && s.sorted && !s.repeated);
}
// The same for a power's summary, among the tests made on powers.
inline uint32_t failing_power_tests(const OperandSummary& s) {
  auto bit = [](QuickTest t, bool fails) { return static_cast<uint32_t>(fails) << static_cast<unsigned>(t); };
  const bool integer = s.exp_kind == Kind::Integer, rational = s.exp_kind == Kind::Rational;
  const bool folds = rational ? s.base_kind == Kind::Integer
                              : integer && (s.base_kind == Kind::Mul || s.base_kind == Kind::Pow ||
                                            s.base_kind == Kind::Integer || s.base_kind == Kind::Rational ||
                                            s.base_imaginary_unit);
  return bit(QuickTest::kExpZero, !s.exp_zero) | bit(QuickTest::kExpOne, !s.exp_one) |
         bit(QuickTest::kFoldPower, !folds) | bit(QuickTest::kRootOfPower, !(rational && s.base_kind == Kind::Pow));
}

// The same for a function's summary, among the tests made on functions.
inline uint32_t failing_function_tests(const OperandSummary& s) {
  auto bit = [](QuickTest t, bool fails) { return static_cast<uint32_t>(fails) << static_cast<unsigned>(t); };
  const bool one = s.size == 1;
  const bool number = s.arg_kind == Kind::Integer || s.arg_kind == Kind::Rational;
  return bit(QuickTest::kFoldFunction, !(one && (number || s.arg_or_conjugate))) |
         bit(QuickTest::kSqrtOfInteger, !(one && s.sqrt_name && s.arg_kind == Kind::Integer)) |
         bit(QuickTest::kSqrtOfPower, !(one && s.sqrt_name && s.arg_kind == Kind::Pow));
}

// Whether test `t` passes on the summary (failing_operand_tests,
// failing_power_tests and failing_function_tests give the same answers,
// for their kinds of node).
inline bool may_apply(QuickTest t, const OperandSummary& s) {
  switch (t) {
    case QuickTest::kNone: return true;
    case QuickTest::kNested: return s.nested;
    case QuickTest::kZero: return s.zero;
    case QuickTest::kOne: return s.one;
    case QuickTest::kFoldProduct: return s.numbers >= 2 || s.imaginary_powers >= 2;
    case QuickTest::kFoldSum: return s.numbers >= 2;
    case QuickTest::kMinusOnePair: return s.size == 2 && (s.minus_one || s.rationals > 0);
    case QuickTest::kUnsorted: return !s.sorted;
    // collect_mul_factors keys a power with an Integer exponent by its base
    // and any other factor by itself, and declines without a repeated key or
    // a zero exponent: without powers the keys are the factors, all distinct
    // when they are in order with no two neighbours equal.
    case QuickTest::kRepeatedFactor: return s.powers > 0 || !s.sorted || s.repeated;
    case QuickTest::kExpZero: return s.exp_zero;
    case QuickTest::kExpOne: return s.exp_one;
    // fold_pow folds I^n, 1^q, 0^q and, for an Integer exponent, powers of
    // products, of powers and of numbers.
    case QuickTest::kFoldPower:
      if (s.exp_kind == Kind::Rational) return s.base_kind == Kind::Integer;
      if (s.exp_kind != Kind::Integer) return false;
      return s.base_kind == Kind::Mul || s.base_kind == Kind::Pow || s.base_kind == Kind::Integer ||
             s.base_kind == Kind::Rational || s.base_imaginary_unit;
    case QuickTest::kRootOfPower: return s.exp_kind == Kind::Rational && s.base_kind == Kind::Pow;
    // fold_func folds functions of one argument, all at a number but arg
    // and conjugate.
    case QuickTest::kFoldFunction:
      return s.size == 1 && (s.arg_kind == Kind::Integer || s.arg_kind == Kind::Rational || s.arg_or_conjugate);
    case QuickTest::kSqrtOfInteger: return s.size == 1 && s.sqrt_name && s.arg_kind == Kind::Integer;
    case QuickTest::kSqrtOfPower: return s.size == 1 && s.sqrt_name && s.arg_kind == Kind::Pow;
  }
  return true;
}

}  // namespace tessaryn::rules
