// The big-number sorts "BigInt" and "BigRat".
//
// A value is the index of its number in a process-wide interning table (one
// for integers, one for rationals in lowest terms), shared by every engine in
// the process and guarded by a lock held for one load or store. Equal numbers
// are one value.
#pragma once

#include <cstdint>
#include <string>

#include "ast/typecheck.h"
#include "sort/gmp_util.h"
#include "sort/primitive.h"

namespace tessaryn::egraph {

// Results of shifts and rational powers larger than this many bits are
// refused with a run error instead of exhausting memory.
inline constexpr std::uint64_t kMaxBigNumberBits = std::uint64_t{1} << 26;

class BigIntSort final : public EngineSort {
 public:
  Symbol name() const override;
  void register_primitives(const SortRef& self, TypeRegistry& reg) const override;
  // (from-string "<decimal>") with cost 1.
  std::optional<ExtractedTerm> extract_term(Value v, ExtractorAccess& ex, TermDagAccess& dag) const override;
  std::string debug() const override { return "BigIntSort"; }

  static Value store(Mpz n);
  // A copy of the integer; an index beyond the table is a broken invariant.
  static Mpz load(Value v);
};

class BigRatSort final : public EngineSort {
 public:
  Symbol name() const override;
  void register_primitives(const SortRef& self, TypeRegistry& reg) const override;
  // (bigrat (from-string "<num>") (from-string "<den>")) with cost 1.
  std::optional<ExtractedTerm> extract_term(Value v, ExtractorAccess& ex, TermDagAccess& dag) const override;
  std::string debug() const override { return "BigRatSort"; }

  // `q` must be in lowest terms with a positive denominator.
  static Value store(Mpq q);
  static Mpq load(Value v);
};

// The registered instances of the two sorts; none is a broken invariant.
std::shared_ptr<const BigIntSort> get_sort_bigint(const TypeRegistry& reg);
std::shared_ptr<const BigRatSort> get_sort_bigrat(const TypeRegistry& reg);

// The nearest double to n/d (d > 0), ties to even, subnormals included.
double rational_to_double(mpz_srcptr n, mpz_srcptr d);

}  // namespace tessaryn::egraph
