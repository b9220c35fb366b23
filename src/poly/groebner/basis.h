// Gröbner bases over ℚ: building them (Buchberger, the lex road through
// FGLM, the signature-based driver), interreduction, and the operations on a
// computed basis (normal forms, ideal membership, elimination).
//
//   auto g = GroebnerBasis::build_lex(polys);          // reduced lex basis
//   if (!g) ... g.error() is the budget's refusal
//   auto r = GroebnerBasis::reduce(*g, p);              // exact normal form
//   GroebnerBasis e = GroebnerBasis::eliminate(*g, {0}); // drop slot 0
//
// Every polynomial handed to one computation must have the same variable
// count (a broken invariant otherwise; the Python layer refuses such lists
// with a ValueError first). Reduced bases are lists of monic polynomials:
// empty for the zero ideal, [1] for the unit ideal. Their elements come in
// the order they entered the basis (FGLM: increasing lex leading monomial).
//
// The computations poll the calling thread's budget (budget::check, the
// cancel flag) in the pair loop, every few hundred reduction steps, in the
// F5 signature loop and in FGLM; a stop answers the BudgetError as the
// error (recorded on the thread as budget::poll records it), never a partial
// basis. They touch only their arguments, so several may run at once on
// different threads.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "poly/groebner/gbpoly.h"
#include "poly/groebner/reduce.h"

namespace tessaryn::groebner {

struct GroebnerBasis {
  std::vector<GbPoly> polys;
  MonomialOrder order;

  // The reduced Gröbner basis of the ideal of `polys` under `order` by
  // Buchberger's algorithm: sugar strategy, product criterion and the
  // Gebauer–Möller criteria, fraction-free full reduction, final
  // interreduction. Inhomogeneous input under Lex or GrevLex is homogenized
  // first (one more variable, last, whose exponent fills every term up to
  // its polynomial's degree): the homogeneous basis is computed degree by
  // degree, which avoids the coefficient swell that degree falls and lex
  // tails cause, and the dehomogenized basis is interreduced. For lex bases
  // of zero-dimensional ideals build_lex (grevlex, then FGLM) is much faster.
  static GbResult<std::vector<GbPoly>> compute(std::vector<GbPoly> polys, MonomialOrder order);
  // The reduced basis of a Gröbner basis: each element fully reduced modulo
  // the others and made monic, elements reducing to zero dropped, the order
  // of the rest kept.
  static GbResult<std::vector<GbPoly>> reduce_basis(std::vector<GbPoly> basis, MonomialOrder order);

  // `compute` under GrLex or GrevLex (or Lex, directly).
  static GbResult<GroebnerBasis> build(std::vector<GbPoly> polys, MonomialOrder order);
  // The reduced lex basis: with at least two variables a grevlex basis is
  // computed first and, when the ideal is zero-dimensional, converted by
  // FGLM; otherwise (or when FGLM gives up) Buchberger runs in Lex on the
  // input directly.
  static GbResult<GroebnerBasis> build_lex(std::vector<GbPoly> polys);
  // The reduced basis by the signature-based driver (f5.h).
  static GbResult<GroebnerBasis> build_f5(std::vector<GbPoly> polys, MonomialOrder order);

  // The exact normal form of p modulo the basis (not made monic; p's
  // variable count).
  static GbResult<GbPoly> reduce(const GroebnerBasis& basis, const GbPoly& p);
  // p lies in the ideal: its normal form is zero.
  static GbResult<bool> contains(const GroebnerBasis& basis, const GbPoly& p);
  // The generators, in order, that have exponent 0 at every slot in
  // `slots` (a slot beyond a vector counts as 0); all slots and the variable
  // count are kept. For a lex basis whose eliminated variables come first
  // this is a basis of the elimination ideal.
  static GroebnerBasis eliminate(const GroebnerBasis& basis, std::span<const std::size_t> slots);
};

}  // namespace tessaryn::groebner
