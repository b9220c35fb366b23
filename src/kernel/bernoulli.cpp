#include "kernel/bernoulli.h"

#include "kernel/binomial.h"

namespace tessaryn {
namespace {

std::vector<Rational> build_scaled_table() {
  constexpr std::size_t n_max = kBernoulliScaledTableSize - 1;
  std::vector<Rational> b;
  b.reserve(kBernoulliScaledTableSize);
  b.emplace_back();
  mpq_set_ui(b[0].get(), 1, 1);  // B_0

  // B_n = -(sum_{j<n} C(n+1, j) B_j) / (n + 1).
  Integer binom;
  Rational term;
  for (std::size_t n = 1; n <= n_max; ++n) {
    Rational sum;
    for (std::size_t j = 0; j < n; ++j) {
      binom = binomial_coefficient(n + 1, j);
      mpq_set_z(term.get(), binom.get());
      mpq_mul(term.get(), term.get(), b[j].get());
      mpq_add(sum.get(), sum.get(), term.get());
    }
    mpq_set_ui(term.get(), n + 1, 1);
    mpq_div(sum.get(), sum.get(), term.get());
    mpq_neg(sum.get(), sum.get());
    b.push_back(std::move(sum));
  }

  // Scale in place: T[k] = B_k / k!.
  Integer fact(1);
  Rational f;
  for (std::size_t k = 0; k <= n_max; ++k) {
    if (k > 0) mpz_mul_ui(fact.get(), fact.get(), k);
    mpq_set_z(f.get(), fact.get());
    mpq_div(b[k].get(), b[k].get(), f.get());
  }
  return b;
}

}  // namespace

const std::vector<Rational>& bernoulli_scaled_table() {
  // A function-local static is initialised exactly once; concurrent first
  // callers wait for it.
  static const std::vector<Rational> table = build_scaled_table();
  return table;
}

}  // namespace tessaryn
