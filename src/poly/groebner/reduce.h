// Normal forms modulo a list of GbPoly, and the S-polynomial of two.
//
// Three roads compute the same thing:
//   - fraction-free: integer coefficients, the working polynomial scaled by
//     the divisor's cofactor instead of divided; answers are non-zero
//     rational multiples of the normal form (made primitive here);
//   - rational: the exact normal form over ℚ;
//   - generic: plain GbPoly arithmetic, for lists whose polynomials do not
//     share one variable count.
// The first two share one engine (a heap merge over packed monomials with
// integer coefficients); the rational answer is the fraction-free one
// divided by the scaling it accumulated, so both make the same choices of
// divisors: for each term, the first element in cyclic order from the one
// that reduced the previous term of the same call (the first element at the
// start) whose leading monomial divides it. Every term is reduced, not only
// the leading one.
//
// Reductions poll the budget every few hundred steps and answer the
// budget's refusal as their error when it stops them (recorded on the thread
// as budget::poll records it).
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "budget/budget.h"
#include "poly/groebner/gbpoly.h"

namespace tessaryn::groebner {

template <class T>
using GbResult = std::expected<T, budget::BudgetError>;

// An exponent vector re-encoded so that the natural order of such lists
// (first differing entry decides, a proper prefix is smaller) is the
// monomial order:
//   Lex      e itself;
//   GrLex    [deg e, e_1, ..., e_n];
//   GrevLex  [deg e, ¬e_n, ..., ¬e_1] (¬ the 32-bit complement).
// A total degree above 4294967295 stops through the exponent-overflow panic.
struct OrderKey {
  static std::vector<uint32_t> of(MonomialOrder order, std::span<const uint32_t> e);
  // The key of the product of e and m (entry-wise sum over their common
  // length).
  static std::vector<uint32_t> of_product(MonomialOrder order, std::span<const uint32_t> e,
                                          std::span<const uint32_t> m);
  static Exponents to_exponents(MonomialOrder order, std::span<const uint32_t> key);
};

// A list of reducers over one order. Elements keep their positions (push
// appends, replace prepares an element in place, remove shifts the later
// ones down). Each element is kept as its primitive integer multiple with
// a positive leading coefficient; the zero polynomial is an element that
// never divides.
class Reducer {
 public:
  static Reducer new_fraction_free(std::span<const GbPoly> polys, MonomialOrder order);
  static Reducer new_rational(std::span<const GbPoly> polys, MonomialOrder order);
  Reducer(Reducer&&) noexcept;
  Reducer& operator=(Reducer&&) noexcept;
  ~Reducer();

  MonomialOrder order() const noexcept;
  bool fraction_free() const noexcept;
  std::size_t size() const noexcept;
  void push(const GbPoly& p);
  // A position past the end is a broken invariant.
  void replace(std::size_t i, const GbPoly& p);
  void remove(std::size_t i);

  // The index of the element that reduces the monomial e: the first in
  // cyclic order from `start` whose leading monomial divides e, passing over
  // `skip` and the zero elements; nothing when none does.
  std::optional<std::size_t> find_divisor(std::span<const uint32_t> e, std::size_t start,
                                          std::optional<std::size_t> skip) const;

  // The exact normal form of p (p's variable count), `skip` left out.
  GbResult<GbPoly> normal_form(const GbPoly& p, std::optional<std::size_t> skip = std::nullopt) const;
  // A non-zero rational multiple of the normal form: its primitive integer
  // multiple (3/2·x + 3 modulo nothing gives x + 2). Exact normal form for a
  // rational reducer.
  GbResult<GbPoly> normal_form_fraction_free(const GbPoly& p, std::optional<std::size_t> skip = std::nullopt) const;

 // Opaque: the elements in their packed integer form.
  struct State;

 private:
  explicit Reducer(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// The exact normal form of p modulo polys under order (polys need not be a
// Gröbner basis; the divisor choice above decides the answer then).
GbResult<GbPoly> reduce(const GbPoly& p, std::span<const GbPoly> polys, MonomialOrder order);

// The S-polynomial x^(w-u_f)·f/lc(f) − x^(w-u_g)·g/lc(g), w the lcm of the
// leading monomials u_f, u_g; zero when either is zero (f's variable count).
GbPoly spoly(const GbPoly& f, const GbPoly& g, MonomialOrder order);
// The normal form of p by GbPoly arithmetic: the leading term is reduced by
// the first polynomial, in cyclic order from the last one used, whose
// leading monomial has the same length and divides it (for graded orders,
// candidates of higher degree are passed over), otherwise moved to the
// remainder.
GbResult<GbPoly> normal_form_generic(const GbPoly& p, std::span<const GbPoly> polys, MonomialOrder order);

}  // namespace tessaryn::groebner
