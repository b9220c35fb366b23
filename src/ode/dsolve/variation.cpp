#include "ode/dsolve/variation.h"

#include <set>
#include <string>
#include <unordered_map>

#include "budget/budget.h"
#include "kernel/walk.h"
#include "matrix/det.h"
#include "matrix/matrix.h"
#include "matrix/poly_det.h"
#include "ode/dsolve/shared.h"

namespace tessaryn::variation {

using dsolve::DsolveError;
using dsolve::Checked;

namespace {

// The Wronskian's entries with every subterm that is not a polynomial
// operation (a function call, a power with a negative or non-integer
// exponent) replaced by a placeholder symbol, so that the fraction-free
// elimination over integer polynomials can take the determinant and its
// minors: the determinant is a polynomial identity in the entries, so it
// holds whatever relations the frozen subterms satisfy.
struct Frozen {
  std::vector<ExprId> entries;
  SubstMap back;  // placeholder -> subterm
};

Frozen freeze_atoms(const std::vector<ExprId>& entries, ExprPool& pool) {
  Frozen out;
  std::unordered_map<ExprId, ExprId> memo;
  std::set<std::string> names;
  for (ExprId e : entries)
    for (std::string& nm : walk::symbol_names(e, pool)) names.insert(std::move(nm));
  std::uint64_t next = 1;
  auto placeholder = [&](ExprId atom) {
    std::string name;
    do name = "__wronskian_atom_" + std::to_string(next++);
    while (names.contains(name));
    const ExprId s = pool.symbol(name, Domain::Complex);
    out.back.emplace(s, atom);
    return s;
  };
  for (ExprId root : entries) {
    std::vector<std::pair<ExprId, bool>> stack{{root, false}};
    // Written out: placeholders are numbered in the order the atoms are met
    // (last operand first), which names them.
    while (!stack.empty()) {
      auto [id, expanded] = stack.back();
      if (memo.contains(id)) {
        stack.pop_back();
        continue;
      }
      const ExprData n = pool.get(id);
      const Kind k = n.kind();
      const bool poly_pow = k == Kind::Pow && pool.kind(n.exp()) == Kind::Integer && pool.node(n.exp()).integer().sign() > 0;
      if (k == Kind::Symbol || k == Kind::Integer || k == Kind::Rational) {
        memo.emplace(id, id);
        stack.pop_back();
        continue;
      }
      if (k != Kind::Add && k != Kind::Mul && !poly_pow) {
        memo.emplace(id, placeholder(id));
        stack.pop_back();
        continue;
      }
      if (!expanded) {
        stack.back().second = true;
        if (poly_pow) stack.push_back({n.base(), false});
        else
          for (ExprId c : n.ids()) stack.push_back({c, false});
        continue;
      }
      stack.pop_back();
      ExprId r;
      if (poly_pow) {
        r = pool.pow(memo.at(n.base()), n.exp());
      } else {
        std::vector<ExprId> args;
        for (ExprId c : n.ids()) args.push_back(memo.at(c));
        r = k == Kind::Add ? pool.add(std::move(args)) : pool.mul(std::move(args));
      }
      memo.emplace(id, r);
    }
    out.entries.push_back(memo.at(root));
  }
  return out;
}

// W and the minors M(n-1, j) by fraction-free elimination; none when the
// route declines, a Stopped error when the conversion, the elimination or a
// simplification stopped.
std::expected<std::optional<std::pair<ExprId, std::vector<ExprId>>>, DsolveError> fraction_free(
    const std::vector<ExprId>& entries, std::size_t n, ExprPool& pool) {
  using Out = std::optional<std::pair<ExprId, std::vector<ExprId>>>;
  Frozen f = freeze_atoms(entries, pool);
  auto input = poly_det::check_to_poly_matrix(Matrix(f.entries, n, n), pool);
  if (!input) return std::unexpected(DsolveError::stopped(input.error()));
  if (!*input) return Out{};
  auto r = poly_det::check_determinant_and_minors(**input, pool);
  if (!r) return std::unexpected(DsolveError::stopped(r.error()));
  if (!*r || !(*r)->minors) return Out{};
  Checked ck(pool);
  auto back = [&](ExprId e) { return ck.simplified(f.back.empty() ? e : pool.substitute(e, f.back)); };
  std::vector<ExprId> minors;
  for (std::size_t j = 0; j < n; ++j) minors.push_back(back((*(*r)->minors)[(n - 1) * n + j]));
  const ExprId det = back((*r)->det);
  if (ck.stop()) return std::unexpected(*ck.stop());
  return Out{std::pair{det, std::move(minors)}};
}

}  // namespace

std::expected<std::optional<ExprId>, DsolveError> particular_solution(const std::vector<ExprId>& basis, ExprId g,
                                                                     ExprId x, ExprPool& pool) {
  using Out = std::optional<ExprId>;
  const std::size_t n = basis.size();
  if (n == 0) return Out{};
  Checked ck(pool);
  // The Wronskian matrix, row k holding the k-th derivatives.
  std::vector<ExprId> entries(basis);
  for (std::size_t k = 1; k < n; ++k) {
    if (auto s = dsolve::poll_stop()) return std::unexpected(*s);
    for (std::size_t j = 0; j < n; ++j) {
      auto d = constant_coeff::partial_coefficient(entries[(k - 1) * n + j], x, pool);
      if (!d) return std::unexpected(d.error());
      entries.push_back(ck.simplified(*d));
    }
  }
  if (ck.stop()) return std::unexpected(*ck.stop());
  // The determinant and the minors of the last row by fraction-free
  // elimination (O(n³) polynomial operations); where that route declines,
  // the memoised expansion, which polls the budget at every new
  // sub-determinant (n·2^n work, not n!).
  std::optional<std::pair<ExprId, std::vector<ExprId>>> ff;
  if (n >= 3) {
    auto found = fraction_free(entries, n, pool);
    if (!found) return std::unexpected(found.error());
    ff = std::move(*found);
  }
  if (auto s = dsolve::poll_stop()) return std::unexpected(*s);
  const Matrix m(std::move(entries), n, n);
  std::expected<ExprId, MatrixError> W = ff ? std::expected<ExprId, MatrixError>(ff->first) : det::det(m, pool);
  if (!W)
    if (const budget::BudgetError* stop = W.error().budget_refusal()) return std::unexpected(DsolveError::stopped(*stop));
  if (!W) return std::unexpected(DsolveError::unsupported("the Wronskian could not be formed"));
  const bool singular = ck.is_zero(*W);
  if (ck.stop()) return std::unexpected(*ck.stop());
  if (singular) return Out{};
  const auto forms = dsolve::alternative_forms(*W, pool);
  if (!forms) return std::unexpected(forms.error());
  const ExprId W_alt = forms->back();
  MinorMemo memo = ff ? MinorMemo{} : det::new_minor_memo(m, pool);
  std::vector<ExprId> contributions;
  for (std::size_t j = 0; j < n; ++j) {
    if (ck.stop()) return std::unexpected(*ck.stop());
    if (auto s = dsolve::poll_stop()) return std::unexpected(*s);
    // Column j replaced by the last unit vector: the cofactor of (n-1, j).
    ExprId Wj = pool.integer_i64(1);
    if (ff) {
      Wj = ff->second[j];
    } else if (n != 1) {
      auto minor = det::check_minor_det(m, n - 1, j, memo, pool);
      if (!minor) return std::unexpected(DsolveError::stopped(minor.error()));
      Wj = *minor;
    }
    if ((n - 1 + j) % 2 == 1) Wj = ck.simplified(pool.mul({pool.integer_i64(-1), Wj}));
    const bool vanishes = ck.is_zero(Wj);
    if (ck.stop()) return std::unexpected(*ck.stop());
    if (vanishes) continue;
    const ExprId num = ck.simplified(pool.mul({Wj, g}));
    std::vector<ExprId> candidates{ck.quotient(num, *W)};
    if (W_alt != *W) candidates.push_back(ck.quotient(num, W_alt));
    if (ck.stop()) return std::unexpected(*ck.stop());
    auto I = constant_coeff::antiderivative(candidates, x, pool);
    if (!I) return std::unexpected(I.error());
    contributions.push_back(pool.mul({basis[j], *I}));
  }
  const ExprId particular = ck.simplified(pool.add(std::move(contributions)));
  if (ck.stop()) return std::unexpected(*ck.stop());
  return Out{particular};
}

}  // namespace tessaryn::variation
