// Sparse interpolation over a word-size prime field: a polynomial is
// recovered from a black box (the oracle) that returns its value modulo p at
// points of our choosing.
//
// Univariate: Ben-Or/Tiwari with exactly 2T oracle calls at the powers of a
// primitive root (Berlekamp–Massey, roots of the connection polynomial by
// Cantor–Zassenhaus, discrete logarithms, a transposed Vandermonde system).
// Multivariate: Zippel's variable-by-variable method with seeded
// pseudo-random points, a probabilistic check and up to six attempts.
//
// Oracle values are reduced modulo p wherever they are used. Storage is
// admitted through the budget before it is allocated (samples, value series,
// systems), and the loops poll it; a refusal (also recorded in the thread's
// pending slot) ends the call with the error SparseInterpError::Kind::Stopped
// carrying it, never with another kind.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/pool.h"
#include "modular/images.h"
#include "nt/field.h"

namespace tessaryn::interp {

// An oracle: the value (expected in [0, p); reduced anyway) at a point with
// one residue per variable, or the refusal of a budget stop it met (a poll
// of its own work), which ends the interpolation as its stop. A callable
// answering a plain value converts to one.
using OracleValue = std::expected<uint64_t, budget::BudgetError>;
using Oracle = std::function<OracleValue(std::span<const uint64_t>)>;
using UnivariateOracle = std::function<OracleValue(uint64_t)>;
// Runs the given work, the univariate interpolation after its last oracle
// call (Berlekamp–Massey, the roots, the logarithms, the solve), once. The
// Python binding runs it without the interpreter lock; empty: run directly.
using AfterSampling = std::function<void(const std::function<void()>&)>;

// The kinds of a SparseInterpError and their payloads, in code order:
// E-INTERP-001 ... E-INTERP-004; Stopped is the budget stop, with its own
// code and message.
struct SparseInterpErrorFields {
  enum class Kind : uint8_t { InvalidPrime, PrimeTooSmall, RootsNotFound, SingularVandermonde, Stopped };
  struct InvalidPrime {
    uint64_t p;
    auto fields() const { return std::tie(p); }
    bool operator==(const InvalidPrime&) const = default;
  };
  // A prime p at or below twice the term bound t.
  struct PrimeTooSmall {
    uint64_t p, t;
    std::string message(std::string_view code) const;
    bool operator==(const PrimeTooSmall&) const = default;
  };
  struct RootsNotFound {
    bool operator==(const RootsNotFound&) const = default;
  };
  struct SingularVandermonde {
    bool operator==(const SingularVandermonde&) const = default;
  };
  using Payload = std::variant<InvalidPrime, PrimeTooSmall, RootsNotFound, SingularVandermonde, budget::BudgetError>;
};

class SparseInterpError : public error_catalog::FieldedError<SparseInterpErrorFields> {
 public:
  using FieldedError::FieldedError;
  // The budget stop, for Kind::Stopped; nullptr otherwise.
  const budget::BudgetError* budget_refusal() const noexcept { return get_if<budget::BudgetError>(); }
};

}  // namespace tessaryn::interp

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::interp::SparseInterpError::Kind> {
  static constexpr std::string_view codes[] = {"E-INTERP-001", "E-INTERP-002", "E-INTERP-003", "E-INTERP-004", ""};
};

namespace tessaryn::interp {

using TermList = std::vector<std::pair<uint64_t, uint32_t>>;  // (coefficient, exponent)

// The connection polynomial of the sequence (C_0 = 1), with its final
// length; the refusal when the budget stops it (polled by its work).
std::expected<FpPoly, budget::BudgetError> berlekamp_massey(std::span<const uint64_t> samples, uint64_t p);

// The distinct roots of c in F_p, ascending; RootsNotFound when a split
// fails 256 times on a large field; Stopped on a budget stop.
std::expected<std::vector<uint64_t>, SparseInterpError> find_roots(const FpPoly& c, uint64_t p, XorShift64& rng);
// Appends the roots of g, a product of distinct linear factors.
std::expected<void, SparseInterpError> split_roots(const FpPoly& g, uint64_t p, XorShift64& rng,
                                                   std::vector<uint64_t>& roots);

// The core: 2T samples at omega^i, i = 0 .. 2T - 1, then
// terms_from_samples through `after`.
std::expected<TermList, SparseInterpError> ben_or_tiwari(const UnivariateOracle& oracle, uint64_t t, uint64_t p,
                                                         uint64_t omega, XorShift64& rng,
                                                         const AfterSampling& after = {});
// The terms from the samples s_i = f(omega^i): never calls an oracle.
std::expected<TermList, SparseInterpError> terms_from_samples(std::span<const uint64_t> samples, uint64_t p,
                                                              uint64_t omega, XorShift64& rng);

// InvalidPrime for a p that is not prime, PrimeTooSmall for 2T >= p; the
// pairs in the order of the roots.
std::expected<TermList, SparseInterpError> sparse_interp_univariate(const UnivariateOracle& oracle, uint64_t t,
                                                                    uint64_t p, const AfterSampling& after = {});

// At most T terms and degree at most D in each variable; the result's
// exponent vectors have one entry per variable.
std::expected<modular::MultiPolyFp, SparseInterpError> sparse_interp(const Oracle& oracle, std::vector<ExprId> vars,
                                                                     uint64_t t, uint32_t d, uint64_t p,
                                                                     uint64_t seed);

}  // namespace tessaryn::interp
