/*
 * Tests a candidate closed form C for the exponential of a square matrix A by comparing numbers at
 * sample points. accept_or_refuse hands both matrices to check, which gives their symbols real
 * values, evaluates A and C to complex doubles, computes exp(A) by scaling, Taylor series and
 * squaring, and compares it with C entry by entry. A point where either matrix has no finite value
 * is skipped, a budget stop ends the run, and the first mismatch settles the verdict. C is
 * returned when at least one point was compared and none disagreed; agreement is numerical
 * evidence, not a proof.
 */
#include "matrix/exp_gate.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "error_catalog/error_catalog.h"
#include "eval/complex_eval.h"
#include "kernel/display.h"
#include "kernel/walk.h"
#include "matrix/printed_order.h"

namespace tessaryn::exp_gate {

namespace {

// Largest sum of entry moduli over the rows, 0 for an empty matrix. It bounds the growth of
// powers, since the norm of a product is at most the product of the norms, which is what the
// choice of scaling relies on.
double row_sum_norm(const NumericMatrix& m) {
  double best = 0.0;
  for (const auto& row : m) {
    double s = 0.0;
    for (const auto& z : row) s += std::hypot(z.re, z.im);
    best = std::max(best, s);
  }
  return best;
}

bool finite(const ComplexF64& z) { return std::isfinite(z.re) && std::isfinite(z.im); }

// The free symbols of A's entries, then of C's, sorted by plain text
// (stable), adjacent duplicates removed.
std::vector<ExprId> sorted_symbols(const Matrix& a, const Matrix& c, const ExprPool& pool) {
  std::vector<ExprId> syms;
  for (ExprId e : a.entries()) walk::append_arithmetic_symbols(e, pool, syms);
  for (ExprId e : c.entries()) walk::append_arithmetic_symbols(e, pool, syms);
  std::stable_sort(syms.begin(), syms.end(), expr_order::PrintedLess{&pool});
  std::vector<ExprId> out;
  for (ExprId id : syms)
    if (out.empty() || out.back() != id) out.push_back(id);
  return out;
}

}  // namespace

// Smallest s >= 0 with norm / 2^s <= 0.5. For norm 3, log2(6) is about 2.58, so s = 3 and the
// scaled norm is 0.375. The norm must be finite, as the cast to an integer has no meaning
// otherwise; check tests this first.
int64_t scaling_exponent(double norm) {
  if (norm <= 0.5) return 0;
  return std::max<int64_t>(0, static_cast<int64_t>(std::ceil(std::log2(2.0 * norm))));
}

// Has two levels of failure: the error value is a budget stop and must end the whole check, while
// an empty optional means that some entry has no finite value at this point, so the caller just
// moves on to the next one.
std::expected<std::optional<NumericMatrix>, budget::BudgetError> eval_matrix(
    const Matrix& m, const ExprPool& pool, const std::vector<std::pair<ExprId, ComplexF64>>& env) {
  complex_eval::Bindings bindings;
  for (const auto& [sym, v] : env) bindings.insert_or_assign(sym, complex_eval::Complex{v.re, v.im});
  NumericMatrix out(m.rows(), std::vector<ComplexF64>(m.cols()));
  for (std::size_t i = 0; i < m.rows(); ++i)
    for (std::size_t j = 0; j < m.cols(); ++j) {
      complex_eval::Memo memo;
      auto v = complex_eval::eval_node(m.at(i, j), pool, bindings, memo);
      if (!v) {
        if (v.error().stop) return std::unexpected(std::move(*v.error().stop));
        return std::nullopt;
      }
      const ComplexF64 z{v->re, v->im};
      if (!finite(z)) return std::optional<NumericMatrix>();
      out[i][j] = z;
    }
  return out;
}

// Both factors must be n x n, with n taken from x. The product goes into a new matrix, so the same
// matrix may be passed twice, as the squaring step does.
NumericMatrix complex_matmul(const NumericMatrix& x, const NumericMatrix& y) {
  const std::size_t n = x.size();
  NumericMatrix out(n, std::vector<ComplexF64>(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      double re = 0.0, im = 0.0;
      for (std::size_t k = 0; k < n; ++k) {
        re += x[i][k].re * y[k][j].re - x[i][k].im * y[k][j].im;
        im += x[i][k].re * y[k][j].im + x[i][k].im * y[k][j].re;
      }
      out[i][j] = {re, im};
    }
  return out;
}

GateVerdict check(const Matrix& a, const Matrix& c, ExprPool& pool) {
  if (!a.is_square() || c.rows() != a.rows() || c.cols() != a.cols()) return Inconclusive{};
  const std::size_t n = a.rows();
  const std::vector<ExprId> symbols = sorted_symbols(a, c, pool);
  uint32_t agreed = 0;
  for (const auto& point : kSamplePoints) {
    std::vector<std::pair<ExprId, ComplexF64>> env;
    // Symbols take the point's coordinates in sorted order, starting over after five: a sixth
    // symbol gets the same value as the first.
    for (std::size_t k = 0; k < symbols.size(); ++k) env.emplace_back(symbols[k], ComplexF64{point[k % 5], 0.0});
    auto a_values = eval_matrix(a, pool, env);
    if (!a_values) return Stopped{std::move(a_values.error())};
    const std::optional<NumericMatrix>& an = *a_values;
    if (!an) continue;
    auto c_values = eval_matrix(c, pool, env);
    if (!c_values) return Stopped{std::move(c_values.error())};
    const std::optional<NumericMatrix>& cn = *c_values;
    if (!cn) continue;
    const double norm_a = row_sum_norm(*an);
    if (!std::isfinite(norm_a)) continue;
    const int64_t s = scaling_exponent(norm_a);
    // Passes over points where the norm of A exceeds 2^59.
    if (s > 60) continue;
    const double factor = std::ldexp(1.0, static_cast<int>(-s));
    NumericMatrix b = *an;
    for (auto& row : b)
      for (auto& z : row) z = {z.re * factor, z.im * factor};
    NumericMatrix t(n, std::vector<ComplexF64>(n));
    for (std::size_t i = 0; i < n; ++i) t[i][i] = {1.0, 0.0};
    NumericMatrix e = t;
    // Before round k, t holds B^(k-1)/(k-1)!; multiplying by B and dividing by k gives the next
    // term, so round 3 turns B^2/2 into B^3/6. With the norm of B at most 0.5, the terms after the
    // twentieth are far below double precision.
    for (int k = 1; k <= 20; ++k) {
      t = complex_matmul(t, b);
      for (auto& row : t)
        for (auto& z : row) z = {z.re / k, z.im / k};
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) e[i][j] = {e[i][j].re + t[i][j].re, e[i][j].im + t[i][j].im};
    }
    // Undoes the scaling: B = A / 2^s, so squaring exp(B) s times gives exp(A).
    for (int64_t k = 0; k < s; ++k) e = complex_matmul(e, e);
    bool ok = true;
    for (const auto& row : e)
      for (const auto& z : row) ok = ok && finite(z);
    if (!ok) continue;
    // The tolerance is relative to the larger of the two norms, but never drops below 1e-7: norms
    // near 1000 allow a difference of about 1e-4 per entry.
    const double scale = std::max({row_sum_norm(e), row_sum_norm(*cn), 1.0});
    const double tol = 1e-7 * scale;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        const ComplexF64 cv = (*cn)[i][j];
        const ComplexF64 ev = e[i][j];
        if (std::hypot(cv.re - ev.re, cv.im - ev.im) > tol)
          return Disagreement{error_catalog::format_message_form(
              "E-LINALG-011", "disagree",
              {i, j, fmt::format("{}", cv.re), fmt::format("{}", cv.im), fmt::format("{}", ev.re),
               fmt::format("{}", ev.im), fmt::format("{:.6f}", scale)})};
      }
    ++agreed;
  }
  if (agreed == 0) return Inconclusive{};
  return Agreed{agreed};
}

std::string inconclusive_text(std::size_t n) {
  return error_catalog::format_message_form("E-LINALG-011", "inconclusive", {n, n});
}

// An inconclusive check refuses C just as a disagreement does, with a different text. A budget
// stop is passed on as its own error, so it isn't mistaken for a verdict on C.
std::expected<Matrix, LinearAlgebraError> accept_or_refuse(const Matrix& a, Matrix c, ExprPool& pool) {
  GateVerdict v = check(a, c, pool);
  if (std::holds_alternative<Agreed>(v)) return c;
  if (Stopped* s = std::get_if<Stopped>(&v)) return std::unexpected(LinearAlgebraError(std::move(s->refusal)));
  std::string text = std::holds_alternative<Disagreement>(v) ? std::move(std::get<Disagreement>(v).text)
                                                             : inconclusive_text(a.rows());
  return std::unexpected(LinearAlgebraError::FieldUnsupported{exp_gate::MatrixExpRefusal{std::move(text), true}});
}

}  // namespace tessaryn::exp_gate
