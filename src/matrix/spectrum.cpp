/*
 * Tests a claimed eigenvalue list by evaluating the matrix and the list to complex doubles and
 * comparing two values of the characteristic polynomial: a determinant by elimination and a
 * product over the list. Each probe set gives the symbols numbers, and each shift point then
 * yields one sample. Samples that cannot be computed are skipped, the first disagreement ends the
 * check with a refusal, and agreeing samples are counted. A budget stop overrides any samples
 * already counted.
 */
#include "matrix/spectrum.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "error_catalog/error_catalog.h"
#include "eval/complex_eval.h"
#include "kernel/display.h"
#include "kernel/walk.h"
#include "matrix/matrix.h"
#include "matrix/printed_order.h"

namespace tessaryn::spectrum {

namespace {

using C = ComplexF64;

C sub(C a, C b) { return {a.re - b.re, a.im - b.im}; }
C mul(C a, C b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
// The numerator times the conjugate of the denominator, over its squared
// modulus.
C div(C a, C b) {
  // There is no test for a zero denominator: the caller, complex_det, divides only by pivots of
  // modulus at least 1e-13.
  const double d = b.re * b.re + b.im * b.im;
  return {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}
double modulus(C a) { return std::hypot(a.re, a.im); }
bool finite(C a) { return std::isfinite(a.re) && std::isfinite(a.im); }

// det of an n x n complex matrix by elimination with partial pivoting on
// moduli; nothing when a pivot's modulus is below 1e-13.
std::optional<C> complex_det(std::vector<C> m, std::size_t n) {
  C d{1.0, 0.0};
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t p = k;
    double best = modulus(m[k * n + k]);
    for (std::size_t r = k + 1; r < n; ++r) {
      const double v = modulus(m[r * n + k]);
      if (v > best) {
        best = v;
        p = r;
      }
    }
    // Written as a negated >= so that a NaN modulus is rejected too. The threshold is absolute, so
    // a determinant of very small entries also counts as not computable.
    if (!(best >= 1e-13)) return std::nullopt;
    if (p != k) {
      for (std::size_t c = 0; c < n; ++c) std::swap(m[p * n + c], m[k * n + c]);
      // Exchanging two rows flips the sign of the determinant.
      d = {-d.re, -d.im};
    }
    const C pivot = m[k * n + k];
    for (std::size_t r = k + 1; r < n; ++r) {
      const C f = div(m[r * n + k], pivot);
      for (std::size_t c = k; c < n; ++c) m[r * n + c] = sub(m[r * n + c], mul(f, m[k * n + c]));
    }
    d = mul(d, pivot);
  }
  return d;
}

}  // namespace

std::string shortest_decimal(double v) {
  // Fixed notation needs room for extreme exponents: the largest doubles take 309 digits, the
  // smallest more than 320 decimals. 1e21 is written as 1 followed by 21 zeros.
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc{}) return std::to_string(v);
  return std::string(buf, end);
}

std::string SpectrumRefusal::message() const {
  std::string list;
  for (std::size_t i = 0; i < eigenvalues.size(); ++i) {
    if (i > 0) list += ", ";
    list += eigenvalues[i];
  }
  return error_catalog::format_message(
      code(), {list, shortest_decimal(z.re), shortest_decimal(z.im), shortest_decimal(product.re),
                      shortest_decimal(product.im), shortest_decimal(det.re), shortest_decimal(det.im)});
}

std::expected<SpectrumVerdict, SpectrumRefusal> check_spectrum(const Matrix& a, const std::vector<ExprId>& eigenvalues,
                                                               const ExprPool& pool) {
  const std::size_t n = a.rows();
  if (eigenvalues.size() != n || !a.is_square()) return SpectrumVerdict{SpectrumVerdict::Kind::Unchecked, 0};
  std::vector<ExprId> symbols;
  for (ExprId e : a.entries()) walk::append_arithmetic_symbols(e, pool, symbols);
  for (ExprId e : eigenvalues) walk::append_arithmetic_symbols(e, pool, symbols);
  // Probe values are handed out by position, so the symbols are put in printed order first; the
  // order in which the entries mention them then does not decide which value each one gets.
  if (symbols.size() >= 2)
    std::stable_sort(symbols.begin(), symbols.end(), expr_order::PrintedLess{&pool});
  uint64_t count = 0;
  // Without symbols both probe sets evaluate to the same numbers: the
  // values of the first are kept for the second.
  std::optional<std::pair<std::vector<C>, std::vector<C>>> unbound_values;
  std::optional<budget::BudgetError> stop;
  for (const auto& probe : kProbeSets) {
    complex_eval::Bindings bindings(symbols.size());
    // The five values repeat: a sixth symbol gets the same number as the first.
    for (std::size_t j = 0; j < symbols.size(); ++j) bindings.insert_or_assign(symbols[j], {probe[j % 5], 0.0});
    // One evaluation per distinct node; rational constants are read exactly.
    complex_eval::Memo memo;
    // Like the memo, it holds values under the current bindings, so both are made anew for each
    // probe set.
    eval::IdMap<C> seen;
    const auto value = [&](ExprId e) -> std::optional<C> {
      if (const C* hit = seen.find(e)) return *hit;
      C out;
      if (auto q = pool.as_rational(e)) {
        out = C{mpq_get_d(q->get()), 0.0};
      } else {
        auto v = complex_eval::eval_node(e, pool, bindings, memo);
        if (!v) {
          // Keeps a budget stop apart from an ordinary evaluation failure, as the two lead to
          // different exits below.
          if (v.error().stop) stop = std::move(*v.error().stop);
          return std::nullopt;
        }
        out = C{v->re, v->im};
      }
      if (!finite(out)) return std::nullopt;
      seen.insert_or_assign(e, out);
      return out;
    };
    std::vector<C> entries;
    std::vector<C> lambdas;
    bool ok = true;
    if (unbound_values) {
      entries = unbound_values->first;
      lambdas = unbound_values->second;
    } else {
      entries.reserve(n * n);
      for (ExprId e : a.entries()) {
        auto v = value(e);
        if (!v) {
          ok = false;
          break;
        }
        entries.push_back(*v);
      }
      for (std::size_t i = 0; ok && i < n; ++i) {
        auto v = value(eigenvalues[i]);
        if (!v) ok = false;
        else lambdas.push_back(*v);
      }
      if (!ok) {
        // A stop ends the whole check even if the first probe set already agreed; its samples are
        // not reported.
        if (stop) return SpectrumVerdict{SpectrumVerdict::Kind::Unchecked, 0, std::move(stop)};
        if (symbols.empty()) break;  // the second set would fail the same way
        // With symbols, the other probe set may still work, for example when an entry has a pole
        // at one probe value only.
        continue;
      }
      if (symbols.empty()) unbound_values.emplace(entries, lambdas);
    }
    for (const C z : kShiftPoints) {
      std::vector<C> shifted(n * n);
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
          shifted[i * n + j] = i == j ? sub(z, entries[i * n + j]) : C{-entries[i * n + j].re, -entries[i * n + j].im};
      auto d = complex_det(std::move(shifted), n);
      // A determinant that could not be computed speaks neither for nor against the list.
      if (!d || !finite(*d)) continue;
      C prod{1.0, 0.0};
      for (const C l : lambdas) prod = mul(prod, sub(z, l));
      const double diff = modulus(sub(*d, prod));
      // Relative to the larger modulus, but never below 1e-7: values near 2000 may differ by about
      // 2e-4, values near 0.01 by 1e-7.
      const double tol = 1e-7 * std::max({modulus(*d), modulus(prod), 1.0});
      // NaN compares false with everything, so it needs its own test to count as a disagreement.
      // For the 1x1 matrix 4 and the claimed value 2, the first point gives -3.47 + 0.29i against
      // -1.47 + 0.29i; the difference of 2 refuses the list.
      if (diff > tol || std::isnan(diff)) {
        SpectrumRefusal r;
        for (ExprId e : eigenvalues) {
          std::string text;
          display::fmt_plain(pool, e, text);
          r.eigenvalues.push_back(std::move(text));
        }
        r.z = z;
        r.product = prod;
        r.det = *d;
        return std::unexpected(std::move(r));
      }
      ++count;
    }
  }
  // One agreeing sample is enough. The count reaches 6 when both probe sets work at all three
  // points, also for a matrix without symbols, whose repeated values are counted twice.
  if (count > 0) return SpectrumVerdict{SpectrumVerdict::Kind::Confirmed, count};
  return SpectrumVerdict{SpectrumVerdict::Kind::Unchecked, 0};
}

}  // namespace tessaryn::spectrum
