// Operations shared by the rules of the default list.
#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <array>
#include <limits>

#include "kernel/id_hash.h"
#include "kernel/memory.h"
#include "simplify/quick_decline.h"
#include "simplify/rules.h"

namespace tessaryn::rules {

namespace {
thread_local const WideLoopRunner* t_wide_runner = nullptr;
}  // namespace

const WideLoopRunner* wide_loop_runner() noexcept { return t_wide_runner; }

WideLoopScope::WideLoopScope(const WideLoopRunner* runner) noexcept : saved_(t_wide_runner) {
  t_wide_runner = runner;
}
WideLoopScope::~WideLoopScope() { t_wide_runner = saved_; }

// The kind test comes first: the pool answers it without reading the
// node's entry.
bool is_large_integer_value(const ExprPool& pool, ExprId id, long value) {
  return pool.kind(id) == Kind::Integer && pool.node(id).integer() == value;
}

bool is_pole_power(const ExprPool& pool, ExprId id) {
  if (pool.kind(id) != Kind::Pow) return false;
  const ExprData& n = pool.node(id);
  if (!is_integer_value(pool, n.base(), 0)) return false;
  const ExprData& e = pool.node(n.exp());
  if (e.kind() == Kind::Integer) return e.integer().sign() < 0;
  if (e.kind() == Kind::Rational) return e.rational().sign() < 0;
  return false;
}

struct SplitMemoScope::Memo {
  const ExprPool* pool = nullptr;
  // Per allow_rational flag: term -> its shape.
  absl::flat_hash_map<ExprId, SplitShape, ExprIdHash> shapes[2];
};

namespace {

thread_local SplitMemoScope::Memo* t_split_memo = nullptr;

// The kinds are read from the pool's ready flags: only numbers and the
// product itself have their entries read.
SplitShape compute_split_shape(ExprId term, ExprPool& pool, bool allow_rational) {
  switch (pool.kind(term)) {
    // An Integer node is 0 or 1 exactly when the pool's table of small
    // Integers names it so.
    case Kind::Integer:
      return {pool.integer_i32(1), true, pool.is_small_integer(term, 0), true};
    case Kind::Rational:
      if (allow_rational) return {pool.integer_i32(1), true, mpz_sgn(pool.node(term).rational().num_ptr()) == 0, true};
      return {term, false, false, true};
    case Kind::Mul: {
      const ExprData& n = pool.node(term);
      bool coeff = false, zero = false;
      // What build_term(coefficient, rest) does with the split: it makes
      // the number's node and the product of it and the rest, splicing a
      // product rest in. That is the term itself exactly when the term had
      // one numeric factor other than 1, no nested product, and its factors
      // in the order the product constructor leaves them.
      int numbers = 0;
      bool one = false, nested = false;
      ExprId number = 0;
      uint64_t num_bits = 0, den_bits = 0;
      absl::InlinedVector<ExprId, 8> others;
      for (ExprId f : n.args()) {
        const Kind fk = pool.kind(f);
        if (fk == Kind::Integer || (allow_rational && fk == Kind::Rational)) {
          coeff = true;
          if (fk == Kind::Integer) {
            zero |= pool.is_small_integer(f, 0);
            one |= pool.is_small_integer(f, 1);
          } else {
            zero |= mpz_sgn(pool.node(f).rational().num_ptr()) == 0;
          }
          const auto [nb, db] = number_bits(pool, f);
          num_bits += nb;
          den_bits += db;
          ++numbers;
          number = f;
        } else {
          nested |= fk == Kind::Mul;
          others.push_back(f);
        }
      }
      if (!coeff) return {term, false, false, true};
      // Several numbers whose product would exceed the fold's bit budget are
      // not multiplied into one coefficient: the term is its own rest, as a
      // product the constant fold leaves unfolded.
      if (numbers >= 2 && !zero && (num_bits > kNumberBitBudget || den_bits > kNumberBitBudget))
        return {term, false, false, true};
      ExprId rest;
      if (others.empty()) rest = pool.integer_i32(1);
      else if (others.size() == 1) rest = others[0];
      else rest = pool.mul(std::span<const ExprId>(others.data(), others.size()));
      const auto args = n.args();
      const bool in_order = pool.is_commutative(term) ? std::is_sorted(args.begin(), args.end()) : args[0] == number;
      const bool itself = numbers == 1 && !one && !nested && !others.empty() && in_order;
      return {rest, true, zero, itself};
    }
    default:
      return {term, false, false, true};
  }
}

}  // namespace

SplitMemoScope::SplitMemoScope(const ExprPool& pool) : memo_(std::make_unique<Memo>()), saved_(t_split_memo) {
  memo_->pool = &pool;
  t_split_memo = memo_.get();
}

SplitMemoScope::~SplitMemoScope() { t_split_memo = saved_; }

SplitShape split_shape(ExprId term, ExprPool& pool, bool allow_rational) {
  SplitMemoScope::Memo* memo = t_split_memo;
  if (memo == nullptr || memo->pool != &pool) return compute_split_shape(term, pool, allow_rational);
  auto& shapes = memo->shapes[allow_rational ? 1 : 0];
  // One probe finds the shape or makes its place. The place is filled
  // before anything else touches the map: computing a shape only interns
  // nodes, and the memo belongs to this thread. A panic while interning
  // takes the empty place away again.
  auto [it, inserted] = shapes.try_emplace(term);
  if (inserted) {
    try {
      it->second = compute_split_shape(term, pool, allow_rational);
    } catch (...) {
      shapes.erase(it);
      throw;
    }
  }
  return it->second;
}

SplitTerm split_coefficient(ExprId term, ExprPool& pool, bool allow_rational) {
  return split_coefficient(term, split_shape(term, pool, allow_rational), pool, allow_rational);
}

SplitTerm split_coefficient(ExprId term, const SplitShape& shape, ExprPool& pool, bool allow_rational) {
  if (!shape.has_coefficient) return {std::nullopt, shape.rest, shape.rebuilds_itself, term};
  CompactRational c(1);
  const ExprData& n = pool.node(term);
  if (n.kind() == Kind::Integer || n.kind() == Kind::Rational) {
    c.mul(pool, term);
  } else {
    for (ExprId f : n.args()) {
      const Kind k = pool.kind(f);
      if (k == Kind::Integer || (allow_rational && k == Kind::Rational)) c.mul(pool, f);
    }
  }
  return {std::move(c), shape.rest, shape.rebuilds_itself, term};
}

ExprId build_term(const CompactRational& coefficient, ExprId rest, ExprPool& pool) {
  if (is_integer_value(pool, rest, 1)) return coefficient.node(pool);
  if (coefficient.is_one()) return rest;
  ExprId number = coefficient.node(pool);
  return pool.mul({number, rest});
}

void sort_ids_wide(std::span<ExprId> ids) {
  const std::size_t n = ids.size();
  if (n < kWideLoopItems || wide_loop_runner() == nullptr || creation_gate() != nullptr) {
    std::sort(ids.begin(), ids.end());
    return;
  }
  // The ids are scattered by range of values (a range's ids keep no
  // particular order); each range is then sorted on its own, and the ranges
  // follow one another in value order.
  constexpr std::size_t kRanges = 64;
  const auto [lo_it, hi_it] = std::minmax_element(ids.begin(), ids.end());
  const uint64_t lo = *lo_it;
  const uint64_t width = static_cast<uint64_t>(*hi_it) - lo + 1;
  std::vector<ExprId> scattered = populated_vector<ExprId>(n);
  const std::vector<std::size_t> range_begin = partition_wide(
      n, kRanges, [&](std::size_t i) { return (static_cast<uint64_t>(ids[i]) - lo) * kRanges / width; },
      [&](std::size_t at, std::size_t i) { scattered[at] = ids[i]; });
  for_each_index(
      kRanges,
      [&](std::size_t r) {
        const auto first = scattered.begin() + static_cast<std::ptrdiff_t>(range_begin[r]);
        const auto last = scattered.begin() + static_cast<std::ptrdiff_t>(range_begin[r + 1]);
        std::sort(first, last);
        std::copy(first, last, ids.begin() + static_cast<std::ptrdiff_t>(range_begin[r]));
      },
      1);
}

ExprId sum_or_product_wide(ExprPool& pool, Kind kind, std::span<const ExprId> operands) {
  auto plain = [&] { return kind == Kind::Add ? pool.add(operands) : pool.mul(operands); };
  const std::size_t n = operands.size();
  if (n < kWideLoopItems || wide_loop_runner() == nullptr || creation_gate() != nullptr) return plain();
  // Per chunk: how many ids its operands contribute (an operand of `kind`
  // its operands), and whether one of them rules the fast path out.
  std::array<std::size_t, kWideChunks> width{};
  std::array<char, kWideChunks> refused{};
  for_each_chunk_fully(n, [&](std::size_t c, std::size_t begin, std::size_t end) {
    std::size_t w = 0;
    bool r = false;
    for (std::size_t i = begin; i < end; ++i) {
      const ExprId id = operands[i];
      r |= kind == Kind::Mul && !pool.is_commutative(id);
      if (pool.kind(id) != kind) {
        ++w;
        continue;
      }
      const auto args = pool.node(id).args();
      w += args.size();
      for (ExprId a : args) r |= pool.kind(a) == kind;
    }
    width[c] = w;
    refused[c] = r ? 1 : 0;
  });
  if (std::find(refused.begin(), refused.end(), 1) != refused.end()) return plain();
  std::array<std::size_t, kWideChunks + 1> offset{};
  for (std::size_t c = 0; c < kWideChunks; ++c) offset[c + 1] = offset[c] + width[c];
  WideArray<ExprId> flat(offset[kWideChunks]);
  // The same chunks again, each copied to its offset.
  for_each_chunk_fully(n, [&](std::size_t c, std::size_t begin, std::size_t end) {
    ExprId* at = flat.span().data() + offset[c];
    for (std::size_t i = begin; i < end; ++i) {
      const ExprId id = operands[i];
      if (pool.kind(id) != kind) {
        *at++ = id;
        continue;
      }
      const auto args = pool.node(id).args();
      at = std::copy(args.begin(), args.end(), at);
    }
  });
  sort_ids_wide(flat.span());
  const std::span<const ExprId> ids = flat.span();
  // The constructor's look at the operands' entries, in parts on the
  // runner, joined in list order (a part that is not there is empty).
  std::array<ExprPool::OperandSummary, kWideChunks> parts{};
  for_each_chunk_fully(ids.size(), [&](std::size_t c, std::size_t begin, std::size_t end) {
    parts[c] = pool.summarize_operands(ids.subspan(begin, end - begin), kind);
  });
  ExprPool::OperandSummary summary;
  summary.kind = kind;
  for (const ExprPool::OperandSummary& part : parts) summary = ExprPool::join_summaries(summary, part);
  return pool.sum_or_product(ids, summary);
}

bool power_within_bit_budget(const Rational& q, uint64_t exponent) {
  const std::size_t num_bits = mpz_sgn(q.num_ptr()) == 0 ? 0 : mpz_sizeinbase(q.num_ptr(), 2);
  const std::size_t den_bits = mpz_sizeinbase(q.den_ptr(), 2);
  const uint64_t bits = std::max<uint64_t>(num_bits, den_bits);
  if (bits == 0) return true;
  if (exponent > std::numeric_limits<uint64_t>::max() / bits) return false;
  return exponent * bits <= kNumberBitBudget;
}

std::pair<uint64_t, uint64_t> number_bits(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (n.kind() == Kind::Integer) {
    const Integer& v = n.integer();
    return {v.is_zero() ? 0 : mpz_sizeinbase(v.get(), 2), 1};
  }
  const Rational& q = n.rational();
  return {mpz_sgn(q.num_ptr()) == 0 ? 0 : mpz_sizeinbase(q.num_ptr(), 2), mpz_sizeinbase(q.den_ptr(), 2)};
}

bool is_negative_imaginary_unit(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (n.kind() != Kind::Mul || n.args().size() != 2) return false;
  const ExprId a = n.args()[0], b = n.args()[1];
  return (is_integer_value(pool, a, -1) && pool.is_imaginary_unit(b)) ||
         (is_integer_value(pool, b, -1) && pool.is_imaginary_unit(a));
}

namespace {

bool is_unary_named(const ExprData& n, std::initializer_list<std::string_view> names) {
  if (n.kind() != Kind::Func || n.args().size() != 1) return false;
  for (std::string_view s : names) {
    if (n.name() == s) return true;
  }
  return false;
}

}  // namespace

bool is_real_expr(const ExprPool& pool, ExprId id, int budget) {
  if (budget <= 0) return false;
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case Kind::Integer:
    case Kind::Rational:
    case Kind::Float:
      return true;
    case Kind::Symbol:
      switch (n.domain()) {
        case Domain::Real:
        case Domain::Integer:
        case Domain::Positive:
        case Domain::NonNegative:
          return true;
        default:
          return false;
      }
    case Kind::Add:
    case Kind::Mul:
      for (ExprId a : n.args()) {
        if (!is_real_expr(pool, a, budget - 1)) return false;
      }
      return true;
    case Kind::Pow: {
      if (!is_real_expr(pool, n.base(), budget - 1)) return false;
      const Kind ek = pool.kind(n.exp());
      if (ek == Kind::Integer) return true;
      if (ek == Kind::Rational) return is_nonnegative_expr(pool, n.base(), budget - 1);
      return false;
    }
    case Kind::Func:
      if (is_unary_named(n, {"abs", "sin", "cos", "tan", "exp", "erf", "sinh", "cosh", "tanh", "atan"}))
        return is_real_expr(pool, n.args()[0], budget - 1);
      return false;
    default:
      return false;
  }
}

bool is_nonnegative_expr(const ExprPool& pool, ExprId id, int budget) {
  if (budget <= 0) return false;
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case Kind::Symbol:
      return n.domain() == Domain::Positive || n.domain() == Domain::NonNegative;
    case Kind::Integer:
      return n.integer().sign() >= 0;
    case Kind::Rational:
      return n.rational().sign() >= 0;
    case Kind::Add:
    case Kind::Mul:
      for (ExprId a : n.args()) {
        if (!is_nonnegative_expr(pool, a, budget - 1)) return false;
      }
      return true;
    case Kind::Pow: {
      if (is_nonnegative_expr(pool, n.base(), budget - 1) && is_real_expr(pool, n.exp(), budget - 1))
        return true;
      const ExprData& e = pool.node(n.exp());
      if (e.kind() == Kind::Integer && mpz_even_p(e.integer().get()) &&
          is_real_expr(pool, n.base(), budget - 1))
        return true;
      return false;
    }
    case Kind::Func:
      if (n.args().size() != 1) return false;
      if (n.name() == "abs") return true;
      if (n.name() == "exp" || n.name() == "cosh") return is_real_expr(pool, n.args()[0], budget - 1);
      if (n.name() == "sqrt") return is_nonnegative_expr(pool, n.args()[0], budget - 1);
      return false;
    default:
      return false;
  }
}

QuickTest quick_test_for(const SimplifyRule* rule, Kind k) {
  const bool sum = k == Kind::Add, product = k == Kind::Mul;
  if (k == Kind::Func) {
    if (rule == &const_fold()) return QuickTest::kFoldFunction;
    if (rule == &sqrt_integer()) return QuickTest::kSqrtOfInteger;
    if (rule == &sqrt_of_even_power()) return QuickTest::kSqrtOfPower;
    return QuickTest::kNone;
  }
  if (k == Kind::Pow) {
    if (rule == &pow_zero()) return QuickTest::kExpZero;
    if (rule == &pow_one()) return QuickTest::kExpOne;
    if (rule == &const_fold()) return QuickTest::kFoldPower;
    if (rule == &sqrt_of_even_power()) return QuickTest::kRootOfPower;
    return QuickTest::kNone;
  }
  if (!sum && !product) return QuickTest::kNone;
  if (rule == &collect_mul_factors()) return product ? QuickTest::kRepeatedFactor : QuickTest::kNone;
  if (rule == &flatten_mul()) return product ? QuickTest::kNested : QuickTest::kNone;
  if (rule == &flatten_add()) return sum ? QuickTest::kNested : QuickTest::kNone;
  if (rule == &mul_zero()) return product ? QuickTest::kZero : QuickTest::kNone;
  if (rule == &add_zero()) return sum ? QuickTest::kZero : QuickTest::kNone;
  if (rule == &mul_one()) return product ? QuickTest::kOne : QuickTest::kNone;
  if (rule == &const_fold()) return product ? QuickTest::kFoldProduct : QuickTest::kFoldSum;
  if (rule == &distribute_neg_over_add()) return product ? QuickTest::kMinusOnePair : QuickTest::kNone;
  if (rule == &canonical_order()) return QuickTest::kUnsorted;
  return QuickTest::kNone;
}

}  // namespace tessaryn::rules
