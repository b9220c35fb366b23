// RationalFunction: a quotient of two MultiPoly over one variable list,
// kept reduced: the denominator is not zero, numerator and denominator have
// no common integer factor and (whenever a gcd could be computed) no common
// polynomial factor, and the lex-leading coefficient of the denominator is
// positive. The zero function is 0/1.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "kernel/pool.h"
#include "poly/errors.h"
#include "poly/multipoly.h"

namespace tessaryn::poly {

struct RationalFunction {
  MultiPoly numer;
  MultiPoly denom;

  bool is_zero() const noexcept { return numer.terms.empty(); }

  // ZeroDenominator for a zero denominator.
  static std::expected<RationalFunction, ConversionError> normalize(MultiPoly n, MultiPoly d);
  static std::expected<RationalFunction, ConversionError> from_exprs(ExprId n, ExprId d, std::vector<ExprId> vars,
                                                                     const ExprPool& pool);
  // Products are admitted (ExponentOverflow on refusal); the lists must be
  // equal (the MultiPoly stop otherwise).
  static std::expected<RationalFunction, ConversionError> add(RationalFunction a, RationalFunction b);
  static std::expected<RationalFunction, ConversionError> sub(RationalFunction a, RationalFunction b);
  static std::expected<RationalFunction, ConversionError> mul(RationalFunction a, RationalFunction b);
  // ZeroDenominator when b is zero.
  static std::expected<RationalFunction, ConversionError> div(RationalFunction a, RationalFunction b);
  static RationalFunction neg(RationalFunction a);

  // numer alone when denom is the constant 1, else "(numer) / (denom)".
  static std::string to_string(const RationalFunction& f, const ExprPool* pool);
};

}  // namespace tessaryn::poly
