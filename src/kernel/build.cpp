// Canonical constructors, node builders and node queries of the pool.
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <limits>
#include <numeric>

#include "base/panic.h"
#include "kernel/id_sort.h"
#include "kernel/pool.h"

namespace tessaryn {

namespace {

// Operand lists of the span constructors: most sums and products have a few
// operands, which need no heap block.
using OperandBuffer = absl::InlinedVector<ExprId, 16>;

void sort_ids(OperandBuffer& ids) { sort_id_list(std::span<ExprId>(ids.data(), ids.size())); }

// `operands` with nested nodes of `kind` spliced in, left to right and depth
// first, with an explicit stack. Every operand is spliced, however many
// there are: a limit would let two equal sums end up as different nodes.
void flatten_deep(const ExprPool& pool, std::span<const ExprId> operands, Kind kind, OperandBuffer& out) {
  OperandBuffer stack(operands.rbegin(), operands.rend());
  out.clear();
  out.reserve(operands.size() + 4);
  while (!stack.empty()) {
    ExprId id = stack.back();
    stack.pop_back();
    const ExprData& n = pool.node(id);
    if (n.kind() == kind) {
      auto args = n.args();
      for (std::size_t i = args.size(); i-- > 0;) stack.push_back(args[i]);
    } else {
      out.push_back(id);
    }
  }
}

// The same, for the caller who has seen a nested node of `kind` among the
// operands. A sum or product built by the constructors holds no operand of
// its own kind, so one level of splicing is the rule; a node interned as it
// was given may nest deeper, and then the whole list is spliced again.
void flatten_into(const ExprPool& pool, std::span<const ExprId> operands, Kind kind, OperandBuffer& out) {
  out.reserve(operands.size() + 4);
  for (const ExprId id : operands) {
    if (pool.kind(id) != kind) {
      out.push_back(id);
      continue;
    }
    for (const ExprId a : pool.node(id).args()) {
      if (pool.kind(a) == kind) [[unlikely]] {
        flatten_deep(pool, operands, kind, out);
        return;
      }
      out.push_back(a);
    }
  }
}

}  // namespace

// One look at each operand's ready flag: whether some operand is a node of
// `kind` (to be spliced), whether the ids are in order, whether all commute.
ExprPool::OperandScan ExprPool::scan_operands(std::span<const ExprId> ids, Kind kind) const {
  OperandScan scan;
  // The readable ids only grow: the bound read once serves every operand.
  const uint32_t flat_ready = flat_ready_ids_.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const ExprId id = ids[i];
    const uint8_t r =
        id < flat_ready ? std::atomic_ref<uint8_t>(flat_ready_[id]).load(std::memory_order_acquire) : ready_byte(id);
    if (r == 0) [[unlikely]] out_of_range();
    scan.nested |= static_cast<Kind>((r & kReadyKindMask) - 1) == kind;
    scan.commutative &= (r & kReadyCommutative) != 0;
    scan.sorted &= i == 0 || ids[i - 1] <= ids[i];
  }
  return scan;
}

// Most lists hold no nested node of their kind and are often in order
// already; such a list is interned as it is.
ExprId ExprPool::add(std::span<const ExprId> operands) {
  const OperandScan scan = scan_operands(operands, Kind::Add);
  if (interned_as_given(Kind::Add, scan.nested, scan.sorted, scan.commutative)) {
    return intern_compound(Kind::Add, operands);
  }
  OperandBuffer ids;
  if (scan.nested) flatten_into(*this, operands, Kind::Add, ids);
  else ids.assign(operands.begin(), operands.end());
  sort_ids(ids);
  return intern_compound(Kind::Add, std::span<const ExprId>(ids.data(), ids.size()));
}

ExprId ExprPool::mul(std::span<const ExprId> factors) {
  const OperandScan scan = scan_operands(factors, Kind::Mul);
  if (interned_as_given(Kind::Mul, scan.nested, scan.sorted, scan.commutative)) {
    return intern_compound(Kind::Mul, factors);
  }
  OperandBuffer ids;
  if (scan.nested) flatten_into(*this, factors, Kind::Mul, ids);
  else ids.assign(factors.begin(), factors.end());
  // A product is commutative exactly when all its factors are, so the
  // spliced list commutes exactly when the factors given do.
  if (scan.commutative) sort_ids(ids);
  return intern_compound(Kind::Mul, std::span<const ExprId>(ids.data(), ids.size()));
}

ExprId ExprPool::add(std::vector<ExprId> operands) { return add(std::span<const ExprId>(operands)); }

ExprId ExprPool::mul(std::vector<ExprId> factors) { return mul(std::span<const ExprId>(factors)); }

// ---------------------------------------------------------------------------
// Other compound nodes

ExprId ExprPool::pow(ExprId base, ExprId exp) {
  const ExprId ids[2] = {base, exp};
  return intern_compound(Kind::Pow, ids);
}

ExprId ExprPool::func(std::string_view name, std::vector<ExprId> args) {
  return intern(ExprData::func(name, IdVec(args)));
}

ExprId ExprPool::func(std::string_view name, std::span<const ExprId> args) {
  return intern(ExprData::func(name, IdVec(args)));
}

ExprId ExprPool::piecewise(std::span<const std::pair<ExprId, ExprId>> branches, ExprId default_value) {
  return intern(ExprData::piecewise(branches, default_value));
}

ExprId ExprPool::forall(ExprId var, ExprId body) { return intern(ExprData::forall(var, body)); }
ExprId ExprPool::exists(ExprId var, ExprId body) { return intern(ExprData::exists(var, body)); }
ExprId ExprPool::big_o(ExprId arg) { return intern(ExprData::big_o(arg)); }
ExprId ExprPool::root_sum(ExprId poly, ExprId var, ExprId body) {
  return intern(ExprData::root_sum(poly, var, body));
}

ExprId ExprPool::lt(ExprId a, ExprId b) { return intern(ExprData::predicate(PredicateKind::Lt, IdVec{a, b})); }
ExprId ExprPool::le(ExprId a, ExprId b) { return intern(ExprData::predicate(PredicateKind::Le, IdVec{a, b})); }
ExprId ExprPool::gt(ExprId a, ExprId b) { return intern(ExprData::predicate(PredicateKind::Gt, IdVec{a, b})); }
ExprId ExprPool::ge(ExprId a, ExprId b) { return intern(ExprData::predicate(PredicateKind::Ge, IdVec{a, b})); }
ExprId ExprPool::pred_eq(ExprId a, ExprId b) {
  return intern(ExprData::predicate(PredicateKind::Eq, IdVec{a, b}));
}
ExprId ExprPool::pred_ne(ExprId a, ExprId b) {
  return intern(ExprData::predicate(PredicateKind::Ne, IdVec{a, b}));
}
ExprId ExprPool::pred_and(std::vector<ExprId> args) {
  return intern(ExprData::predicate(PredicateKind::And, IdVec(args)));
}
ExprId ExprPool::pred_or(std::vector<ExprId> args) {
  return intern(ExprData::predicate(PredicateKind::Or, IdVec(args)));
}
ExprId ExprPool::pred_not(ExprId a) { return intern(ExprData::predicate(PredicateKind::Not, IdVec{a})); }
ExprId ExprPool::pred_true() { return intern(ExprData::predicate(PredicateKind::True, IdVec{})); }
ExprId ExprPool::pred_false() { return intern(ExprData::predicate(PredicateKind::False, IdVec{})); }

// ---------------------------------------------------------------------------
// Symbols

ExprId ExprPool::symbol(std::string_view name, Domain domain) {
  return intern(ExprData::symbol(name, domain, true));
}
ExprId ExprPool::infinity() { return intern(ExprData::symbol(kInfinityName, Domain::Positive, true)); }
ExprId ExprPool::imaginary_unit() {
  return intern(ExprData::symbol(kImaginaryUnitName, Domain::Complex, true));
}
ExprId ExprPool::pi() { return intern(ExprData::symbol(kPiName, Domain::Real, true)); }

// ---------------------------------------------------------------------------
// Numbers

ExprId ExprPool::small_integer(long v) {
  std::atomic<uint32_t>& slot = small_ints_[v + kSmallIntegers];
  if (const uint32_t known = slot.load(std::memory_order_relaxed); known != 0) return known - 1;
  // intern() remembers the id.
  return intern(ExprData::integer(Integer(v)));
}

ExprId ExprPool::integer_i32(int32_t v) { return integer_i64(v); }
ExprId ExprPool::integer_i64(int64_t v) {
  if (v >= -kSmallIntegers && v <= kSmallIntegers) return small_integer(static_cast<long>(v));
  return intern_word_number(v, 1);
}
ExprId ExprPool::integer(Integer v) {
  if (is_small_value(v.get())) return small_integer(mpz_get_si(v.get()));
  return intern(ExprData::integer(std::move(v)));
}

ExprId ExprPool::rational_from_parts(Integer num, Integer den) {
  if (den.is_zero()) panic("division by zero");
  Rational q = Rational::raw(std::move(num), std::move(den));
  mpq_canonicalize(q.get());
  return rational_from_mpq_owned(std::move(q));
}

ExprId ExprPool::rational_i32(int32_t num, int32_t den) { return rational_i64_pair(num, den); }
ExprId ExprPool::rational_i64_i32(int64_t num, int32_t den) { return rational_i64_pair(num, den); }
ExprId ExprPool::rational_i64_pair(int64_t num, int64_t den) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (den == 0) panic("division by zero");
  // Reduced in machine words, unless a negation could overflow: the GMP
  // road gives the same canonical value.
  if (num == kMin || den == kMin) return rational_from_parts(Integer(long{num}), Integer(long{den}));
  if (den < 0) {
    num = -num;
    den = -den;
  }
  const int64_t g = std::gcd(num, den);
  num /= g;
  den /= g;
  if (den == 1) return integer_i64(num);
  return intern_word_number(num, static_cast<uint64_t>(den));
}

ExprId ExprPool::rational_from_mpq(mpq_srcptr q) {
  // GMP's canonicalisation would trap on a zero denominator.
  if (mpz_sgn(mpq_denref(q)) == 0) panic("division by zero");
  if (mpz_cmp_ui(mpq_denref(q), 1) == 0) {
    if (is_small_value(mpq_numref(q))) return small_integer(mpz_get_si(mpq_numref(q)));
    return intern(ExprData::integer(Integer(mpq_numref(q))));
  }
  Rational r(q);
  mpq_canonicalize(r.get());
  return rational_from_mpq_owned(std::move(r));
}

ExprId ExprPool::rational_from_mpq_owned(Rational q) {
  if (mpz_sgn(q.den_ptr()) == 0) panic("division by zero");
  if (mpz_cmp_ui(q.den_ptr(), 1) == 0) return intern(ExprData::integer(Integer(q.num_ptr())));
  mpq_canonicalize(q.get());
  if (mpz_cmp_ui(q.den_ptr(), 1) == 0) return intern(ExprData::integer(Integer(q.num_ptr())));
  return intern(ExprData::rational(std::move(q)));
}

ExprId ExprPool::float_f64(uint32_t prec, double value) {
  if (prec == 0 || prec > static_cast<uint64_t>(MPFR_PREC_MAX)) panic("precision out of range");
  Float f(static_cast<mpfr_prec_t>(prec), value);
  return intern(ExprData::floating(std::move(f), prec));
}

// ---------------------------------------------------------------------------
// Queries

std::vector<ExprId> ExprPool::children(ExprId id) const {
  const ExprData& n = node(id);
  switch (n.kind()) {
    case Kind::Add:
    case Kind::Mul:
    case Kind::Func:
    case Kind::Pow:
    case Kind::BigO: return {n.ids().begin(), n.ids().end()};
    default: return {};
  }
}

std::vector<ExprId> ExprPool::arith_children(ExprId id) const {
  const ExprData& n = node(id);
  if (n.kind() == Kind::BigO) return {};
  return children(id);
}

std::optional<std::string> ExprPool::symbol_name(ExprId id) const {
  const ExprData& n = node(id);
  if (n.kind() != Kind::Symbol) return std::nullopt;
  return std::string(n.name());
}

std::optional<Rational> ExprPool::as_rational(ExprId id) const {
  const ExprData& n = node(id);
  if (n.kind() == Kind::Integer) return Rational(n.integer());
  if (n.kind() == Kind::Rational) return n.rational();
  return std::nullopt;
}

// These tests look at the kind first, which the pool answers from the
// entry's ready flag: most nodes are turned away without reading the entry.
bool ExprPool::is_integer_one(ExprId id) const {
  return kind(id) == Kind::Integer && node(id).integer().is_one();
}

bool ExprPool::is_imaginary_unit(ExprId id) const {
  if (kind(id) != Kind::Symbol) return false;
  const ExprData& n = node(id);
  return n.name() == kImaginaryUnitName && n.domain() == Domain::Complex;
}

bool ExprPool::is_pi_symbol(ExprId id) const { return kind(id) == Kind::Symbol && node(id).name() == kPiName; }

bool ExprPool::is_constant_symbol(ExprId id) const { return is_pi_symbol(id) || is_imaginary_unit(id); }

namespace {

// The children that has_symbol enters.
bool enters_arith(Kind k) {
  return k == Kind::Add || k == Kind::Mul || k == Kind::Func || k == Kind::Pow;
}

}  // namespace

bool ExprPool::has_symbol(ExprId id) const {
  std::vector<ExprId> stack{id};
  absl::flat_hash_set<ExprId> seen;
  // Written out: the pool's own query answers completely whatever the budget (the shared walks poll it and may
  // stop).
  while (!stack.empty()) {
    ExprId cur = stack.back();
    stack.pop_back();
    const ExprData& n = node(cur);
    if (n.kind() == Kind::Symbol) return true;
    if (!enters_arith(n.kind())) continue;
    if (!seen.insert(cur).second) continue;
    for (ExprId c : n.ids()) stack.push_back(c);
  }
  return false;
}

std::optional<std::vector<ExprId>> ExprPool::sum_operands(ExprId id) const {
  const ExprData& n = node(id);
  if (n.kind() != Kind::Add) return std::nullopt;
  return std::vector<ExprId>(n.args().begin(), n.args().end());
}

}  // namespace tessaryn
