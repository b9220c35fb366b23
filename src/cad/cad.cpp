#include "cad/cad.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "cad/resultant.h"
#include "error_catalog/error_catalog.h"
#include "kernel/walk.h"
#include "poly/expand.h"
#include "poly/resultant.h"
#include "poly/unipoly.h"

namespace tessaryn::cad {

using poly::ConversionError;
using poly::MultiPoly;
using poly::TermMap;

// --- CadError -------------------------------------------------------------------

namespace {

// The E-CAD-001 form key of each refusal.
std::string_view refusal_key(CadRefusal refusal) {
  switch (refusal) {
    case CadRefusal::NotOutermost: return "not_outermost";
    case CadRefusal::FreeSymbols: return "free_symbols";
    case CadRefusal::LongPrefix: return "long_prefix";
    case CadRefusal::OneVarSymbols: return "one_var_symbols";
    case CadRefusal::TwoVarSymbols: return "two_var_symbols";
    case CadRefusal::OnlyRelations: return "only_relations";
    case CadRefusal::NotOverNonAtom: return "not_over_non_atom";
    case CadRefusal::NotOverConnective: return "not_over_connective";
    case CadRefusal::QuantifierInMatrix: return "quantifier_in_matrix";
    case CadRefusal::TwoVarRefusal: return "two_var_refusal";
    case CadRefusal::UniversalRefusal: return "universal_refusal";
    case CadRefusal::VanishingResultant: return "vanishing_resultant";
    case CadRefusal::ResultantTooLarge: return "resultant_too_large";
    case CadRefusal::RefinementCap: return "refinement_cap";
    case CadRefusal::ComplexVariable: return "complex_variable";
    case CadRefusal::IntegerInner: return "integer_inner";
    case CadRefusal::IntegerUnbounded: return "integer_unbounded";
  }
  return {};
}

// A form of E-CAD-001; the forms are static texts.
std::string_view cad_form(std::string_view key) {
  return *error_catalog::message_form(error_catalog::code_of(CadError::Kind::Cad), key);
}

}  // namespace

CadError CadError::cad(CadRefusal refusal) {
  return CadError(Kind::Cad, cad_form(refusal_key(refusal)));
}

CadError CadError::stopped(const budget::BudgetError& refusal) {
  CadError e(Kind::Stopped, cad_form("stopped"));
  e.stop_ = refusal;
  return e;
}

const budget::BudgetError* CadError::budget_refusal() const noexcept {
  if (stop_) return &*stop_;
  if (conversion_) return conversion_->budget_refusal();
  if (real_root_) return real_root_->get_if<budget::BudgetError>();
  return nullptr;
}

std::string_view CadError::code() const noexcept {
  if (stop_) return stop_->code();
  if (conversion_) return conversion_->code();
  if (resultant_) return resultant_->code();
  if (real_root_) return real_root_->code();
  if (logic_) return logic_->code();
  return error_catalog::code_of(kind_);
}

std::string CadError::message() const {
  if (kind_ == Kind::Cad || kind_ == Kind::Stopped)
    return error_catalog::format_message(error_catalog::code_of(Kind::Cad), {text_});
  return detail();
}

std::string CadError::detail() const {
  if (conversion_) return conversion_->message();
  if (resultant_) return resultant_->message();
  if (real_root_) return real_root_->message();
  if (logic_) return logic_->message();
  return std::string(text_);
}

namespace {

// --- conversion with rational coefficients -------------------------------------

// Exponent vectors of a MultiPoly are trimmed (no trailing zeros).
uint32_t exp_at(const poly::Exponents& e, std::size_t i) { return i < e.size() ? e[i] : 0; }
poly::Exponents trimmed(poly::Exponents e) {
  while (!e.empty() && e.back() == 0) e.pop_back();
  return e;
}


using RatTerms = std::map<poly::Exponents, Rational>;

std::expected<RatTerms, ConversionError> rat_mul(const RatTerms& a, const RatTerms& b) {
  RatTerms out;
  if (auto r = budget::check_charging(a.size() * b.size()); !r) {
    budget::record_refusal(r.error());
    return std::unexpected(ConversionError::stopped(r.error()));
  }
  // The pairs are charged above; the loop polls every 64 of them (large
  // coefficients make each product slow), so a stop is seen within it.
  uint32_t pairs = 0;
  for (const auto& [ea, ca] : a) {
    for (const auto& [eb, cb] : b) {
      if (++pairs == 64) {
        pairs = 0;
        if (auto r = budget::check(); !r) {
          budget::record_refusal(r.error());
          return std::unexpected(ConversionError::stopped(r.error()));
        }
      }
      auto e = poly::mul_exponents(ea, eb);
      if (!e) return std::unexpected(e.error());
      Rational c = ca * cb;
      auto [it, inserted] = out.emplace(std::move(*e), c);
      if (!inserted) {
        it->second += c;
        if (it->second.is_zero()) out.erase(it);
      }
    }
  }
  return out;
}

RatTerms rat_add(RatTerms a, const RatTerms& b) {
  for (const auto& [e, c] : b) {
    auto [it, inserted] = a.emplace(e, c);
    if (!inserted) {
      it->second += c;
      if (it->second.is_zero()) a.erase(it);
    }
  }
  return a;
}

// Post-order over the expression with a memo, no recursion.
std::expected<RatTerms, ConversionError> to_rat_terms(ExprId root, const std::vector<ExprId>& vars,
                                                      const ExprPool& pool) {
  const std::size_t n = vars.size();
  std::unordered_map<ExprId, RatTerms> memo;
  std::vector<std::pair<ExprId, bool>> stack{{root, false}};
  // Written out: the first failure carries its ConversionError.
  while (!stack.empty()) {
    auto [id, expanded] = stack.back();
    stack.pop_back();
    if (memo.contains(id)) continue;
    const ExprData& node = pool.node(id);
    if (!expanded) {
      stack.emplace_back(id, true);
      if (node.kind() == Kind::Add || node.kind() == Kind::Mul) {
        for (ExprId c : node.args()) stack.emplace_back(c, false);
      } else if (node.kind() == Kind::Pow) {
        stack.emplace_back(node.base(), false);
      }
      continue;
    }
    RatTerms t;
    switch (node.kind()) {
      case Kind::Integer:
        if (!node.integer().is_zero()) t.emplace(poly::Exponents(n, 0), Rational(node.integer()));
        break;
      case Kind::Rational: t.emplace(poly::Exponents(n, 0), node.rational()); break;
      case Kind::Symbol: {
        auto it = std::find(vars.begin(), vars.end(), id);
        if (it == vars.end()) return std::unexpected(ConversionError::unexpected_symbol(std::string(node.name())));
        poly::Exponents e(n, 0);
        e[static_cast<std::size_t>(it - vars.begin())] = 1;
        t.emplace(std::move(e), Rational(1, 1));
        break;
      }
      case Kind::Add:
        for (ExprId c : node.args()) t = rat_add(std::move(t), memo.at(c));
        break;
      case Kind::Mul: {
        t.emplace(poly::Exponents(n, 0), Rational(1, 1));
        for (ExprId c : node.args()) {
          auto m = rat_mul(t, memo.at(c));
          if (!m) return m;
          t = std::move(*m);
        }
        break;
      }
      case Kind::Pow: {
        // A number to an integer power is a coefficient.
        if (auto c = expand::numeric_power(pool, id)) {
          if (!*c) return std::unexpected(c->error());
          if (!(*c)->is_zero()) t.emplace(poly::Exponents(n, 0), std::move(**c));
          break;
        }
        const ExprData& e = pool.node(node.exp());
        if (e.kind() != Kind::Integer) return std::unexpected(ConversionError::non_constant_exponent());
        if (e.integer().sign() < 0) return std::unexpected(ConversionError::negative_exponent());
        if (!mpz_fits_ulong_p(e.integer().get()) || mpz_get_ui(e.integer().get()) > 65536) {
          return std::unexpected(ConversionError::exponent_overflow());
        }
        uint64_t k = mpz_get_ui(e.integer().get());
        RatTerms acc;
        acc.emplace(poly::Exponents(n, 0), Rational(1, 1));
        RatTerms base = memo.at(node.base());
        while (k > 0) {
          if (k & 1) {
            auto m = rat_mul(acc, base);
            if (!m) return m;
            acc = std::move(*m);
          }
          k >>= 1;
          if (k > 0) {
            auto m = rat_mul(base, base);
            if (!m) return m;
            base = std::move(*m);
          }
        }
        t = std::move(acc);
        break;
      }
      case Kind::Func: return std::unexpected(ConversionError::unsupported_function(std::string(node.name())));
      default: return std::unexpected(ConversionError::non_integer_coefficient());
    }
    memo.emplace(id, std::move(t));
  }
  return std::move(memo.at(root));
}

MultiPoly clear_denominators(const RatTerms& t, const std::vector<ExprId>& vars) {
  Integer L(1);
  for (const auto& [e, c] : t) mpz_lcm(L.get(), L.get(), c.den_ptr());
  MultiPoly p{vars, {}};
  for (const auto& [e, c] : t) {
    Integer v;
    mpz_divexact(v.get(), L.get(), c.den_ptr());
    mpz_mul(v.get(), v.get(), c.num_ptr());
    p.terms.push_back(poly::Term{trimmed(e), std::move(v)});
  }
  return p;
}

int sign_of(const Integer& v) { return v.sign() > 0 ? 1 : v.sign() < 0 ? -1 : 0; }

// --- univariate helpers --------------------------------------------------------

// The sign of p at the rational r, exactly.
int sign_at(const FlintPoly& p, const Rational& r) {
  if (p.is_zero()) return 0;
  return sign_of(real_roots::eval_homogeneous(p, r.num(), r.den()));
}

Rational midpoint(const Rational& a, const Rational& b) { return (a + b) * Rational(1, 2); }

// A real algebraic number: a rational, or the unique root of the square-free
// h in the open interval (lo, hi), whose ends are not roots of h; `left` is
// the sign of h on (lo, α).
struct AlgRoot {
  FlintPoly h;
  Rational lo, hi;
  int left = 0;
  bool exact = false;  // α = lo = hi
};

// One halving of the interval of α (which may hit α exactly).
void bisect(AlgRoot& a) {
  const Rational m = midpoint(a.lo, a.hi);
  const int s = sign_at(a.h, m);
  if (s == 0) {
    a.lo = m, a.hi = m, a.exact = true;
  } else if (s == a.left) {
    a.lo = m;
  } else {
    a.hi = m;
  }
}

AlgRoot make_root(const FlintPoly& h, const RootInterval& iv) {
  AlgRoot a{h, iv.lo, iv.hi, 0, iv.is_point()};
  if (a.exact) return a;
  const int at_lo = sign_at(h, iv.lo);
  a.left = at_lo != 0 ? at_lo : sign_at(FlintPoly::derivative(h), iv.lo);
  while (!a.exact && (sign_at(h, a.lo) == 0 || sign_at(h, a.hi) == 0)) bisect(a);
  return a;
}

// Exact rational interval evaluation of q on [lo, hi] (Horner).
std::pair<Rational, Rational> enclose(const FlintPoly& q, const Rational& lo, const Rational& hi) {
  const std::vector<Integer> c = q.to_integers();
  Rational a(c.back()), b(c.back());
  for (std::size_t i = c.size() - 1; i-- > 0;) {
    Rational p[4] = {a * lo, a * hi, b * lo, b * hi};
    a = *std::min_element(p, p + 4);
    b = *std::max_element(p, p + 4);
    const Rational ci(c[i]);
    a += ci;
    b += ci;
  }
  return {std::move(a), std::move(b)};
}

constexpr int kMaxRefinements = 100000;

// The sign of q(α), exactly. Narrows `a` (still isolating α).
std::expected<int, CadError> sign_at_root(const FlintPoly& q, AlgRoot& a) {
  if (q.is_zero()) return 0;
  if (a.exact) return sign_at(q, a.lo);
  const FlintPoly g = real_roots::int_poly_gcd(a.h, q);
  if (g.degree() >= 1 && sign_at(g, a.lo) != sign_at(g, a.hi)) return 0;
  for (int step = 0; step < kMaxRefinements; ++step) {
    if (a.exact) return sign_at(q, a.lo);
    auto [lo, hi] = enclose(q, a.lo, a.hi);
    if (lo.sign() > 0) return 1;
    if (hi.sign() < 0) return -1;
    if (auto s = budget::poll(); !s) return std::unexpected(CadError::stopped(s.error()));
    bisect(a);
  }
  return std::unexpected(CadError::cad(CadRefusal::RefinementCap));
}

std::expected<std::vector<RootInterval>, CadError> isolate(const FlintPoly& p) {
  if (p.degree() < 1) return std::vector<RootInterval>{};
  auto r = real_roots::isolate(p);
  if (!r) return std::unexpected(CadError::real_root(std::move(r.error())));
  return std::move(*r);
}

// --- the matrix: a Boolean combination of sign conditions ----------------------

struct Matrix {
  enum class K : uint8_t { Atom, And, Or, True, False };
  K k = K::True;
  PredicateKind rel = PredicateKind::Eq;
  std::size_t poly = 0;  // index into the atom polynomial list
  std::vector<Matrix> kids;
};

bool holds(PredicateKind rel, int s) {
  switch (rel) {
    case PredicateKind::Lt: return s < 0;
    case PredicateKind::Le: return s <= 0;
    case PredicateKind::Gt: return s > 0;
    case PredicateKind::Ge: return s >= 0;
    case PredicateKind::Eq: return s == 0;
    default: return s != 0;
  }
}

bool evaluate(const Matrix& m, const std::vector<int>& signs) {
  switch (m.k) {
    case Matrix::K::True: return true;
    case Matrix::K::False: return false;
    case Matrix::K::Atom: return holds(m.rel, signs[m.poly]);
    case Matrix::K::And:
      for (const Matrix& c : m.kids)
        if (!evaluate(c, signs)) return false;
      return true;
    case Matrix::K::Or:
      for (const Matrix& c : m.kids)
        if (evaluate(c, signs)) return true;
      return false;
  }
  return false;
}

Matrix negate(const Matrix& m) {
  Matrix r;
  switch (m.k) {
    case Matrix::K::True: r.k = Matrix::K::False; break;
    case Matrix::K::False: r.k = Matrix::K::True; break;
    case Matrix::K::Atom: r = m, r.rel = logic::complement(m.rel); break;
    case Matrix::K::And:
    case Matrix::K::Or:
      r.k = m.k == Matrix::K::And ? Matrix::K::Or : Matrix::K::And;
      for (const Matrix& c : m.kids) r.kids.push_back(negate(c));
      break;
  }
  return r;
}

bool has_non_strict(const Matrix& m, bool include_ne) {
  if (m.k == Matrix::K::Atom) {
    return m.rel == PredicateKind::Le || m.rel == PredicateKind::Ge || m.rel == PredicateKind::Eq ||
           (include_ne && m.rel == PredicateKind::Ne);
  }
  for (const Matrix& c : m.kids)
    if (has_non_strict(c, include_ne)) return true;
  return false;
}

// Reads a quantifier-free formula in negation normal form into a matrix over
// polynomials in `vars`, appending the atom polynomials.
struct MatrixReader {
  const ExprPool& pool;
  const std::vector<ExprId>& vars;
  std::vector<MultiPoly>& polys;

  std::expected<Matrix, CadError> atom(PredicateKind kind, const std::vector<ExprId>& args) {
    if (kind == PredicateKind::True || kind == PredicateKind::False) {
      return Matrix{kind == PredicateKind::True ? Matrix::K::True : Matrix::K::False, kind, 0, {}};
    }
    if (!logic::is_relational(kind)) return std::unexpected(CadError::cad(CadRefusal::OnlyRelations));
    if (args.size() != 2) return std::unexpected(CadError::logic(logic::LogicError::relational_arity()));
    auto l = to_rat_terms(args[0], vars, pool);
    if (!l) return std::unexpected(CadError::conversion(l.error()));
    auto r = to_rat_terms(args[1], vars, pool);
    if (!r) return std::unexpected(CadError::conversion(r.error()));
    for (auto& [e, c] : *r) c = -c;
    const MultiPoly p = clear_denominators(rat_add(std::move(*l), *r), vars);
    polys.push_back(p);
    return Matrix{Matrix::K::Atom, kind, polys.size() - 1, {}};
  }

  std::expected<Matrix, CadError> read(const logic::Formula& f) {
    using logic::Formula;
    if (const auto* a = std::get_if<Formula::Atom>(&f.node)) return atom(a->kind, a->args);
    if (std::holds_alternative<Formula::True>(f.node)) return Matrix{Matrix::K::True, {}, 0, {}};
    if (std::holds_alternative<Formula::False>(f.node)) return Matrix{Matrix::K::False, {}, 0, {}};
    if (f.is_quantifier()) return std::unexpected(CadError::cad(CadRefusal::QuantifierInMatrix));
    if (const auto* n = std::get_if<Formula::Not>(&f.node)) {
      const auto* a = std::get_if<Formula::Atom>(&n->inner->node);
      if (a == nullptr) return std::unexpected(CadError::cad(CadRefusal::NotOverNonAtom));
      if (!logic::is_relational(a->kind)) return std::unexpected(CadError::cad(CadRefusal::NotOverConnective));
      return atom(logic::complement(a->kind), a->args);
    }
    // A chain of one connective (a long conjunction is a deep left spine)
    // becomes one node with all its operands, read without recursion along
    // the chain.
    const bool is_and = std::holds_alternative<Formula::And>(f.node);
    Matrix m{is_and ? Matrix::K::And : Matrix::K::Or, {}, 0, {}};
    std::vector<const Formula*> stack{&f};
    // A walk of Formula trees, not of expressions.
    while (!stack.empty()) {
      const Formula* g = stack.back();
      stack.pop_back();
      if (is_and && std::holds_alternative<Formula::And>(g->node)) {
        stack.push_back(std::get<Formula::And>(g->node).right.get());
        stack.push_back(std::get<Formula::And>(g->node).left.get());
        continue;
      }
      if (!is_and && std::holds_alternative<Formula::Or>(g->node)) {
        stack.push_back(std::get<Formula::Or>(g->node).right.get());
        stack.push_back(std::get<Formula::Or>(g->node).left.get());
        continue;
      }
      auto k = read(*g);
      if (!k) return k;
      m.kids.push_back(std::move(*k));
    }
    return m;
  }
};

// --- one variable -------------------------------------------------------------

struct OneResult {
  bool truth = false;
  std::optional<Rational> witness;
};

Integer floor_of(const Rational& q) {
  Integer f;
  mpz_fdiv_q(f.get(), q.num_ptr(), q.den_ptr());
  return f;
}

// The rational of least denominator (then least absolute value) in the
// open interval (a, b), a < b, by continued fractions.
Rational simplest_between(const Rational& a, const Rational& b) {
  if (a.sign() < 0 && b.sign() > 0) return Rational(0, 1);
  if (b.sign() <= 0) return -simplest_between(-b, -a);
  const Integer n = floor_of(a);
  const Rational rn(n);
  const Rational next = rn + Rational(1, 1);
  if (next < b) return next;
  if (a == rn) {
    const Rational inv = Rational(1, 1) / (b - rn);
    return rn + Rational(1, 1) / (Rational(floor_of(inv)) + Rational(1, 1));
  }
  const Rational one(1, 1);
  return rn + one / simplest_between(one / (b - rn), one / (a - rn));
}
Rational simplest_below(const Rational& b) {
  if (b.sign() > 0) return Rational(0, 1);
  Integer c;
  mpz_cdiv_q(c.get(), b.num_ptr(), b.den_ptr());
  return Rational(c) - Rational(1, 1);
}
Rational simplest_above(const Rational& a) {
  if (a.sign() < 0) return Rational(0, 1);
  return Rational(floor_of(a)) + Rational(1, 1);
}

// One rational sample per cell of the real line cut at the roots (in
// increasing order): the simplest rational of every open cell, between the
// isolating intervals of its two roots (whose ends are not roots), and
// every rational root.
std::vector<Rational> samples_of(const FlintPoly&, const std::vector<AlgRoot>& roots) {
  std::vector<Rational> out;
  if (roots.empty()) return {Rational(0, 1)};
  out.push_back(simplest_below(roots.front().lo));
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (roots[i].exact) out.push_back(roots[i].lo);
    if (i + 1 == roots.size()) break;
    const Rational& left = roots[i].hi;
    const Rational& right = roots[i + 1].lo;
    out.push_back(left < right ? simplest_between(left, right) : left);
  }
  out.push_back(simplest_above(roots.back().hi));
  return out;
}

std::expected<std::vector<AlgRoot>, CadError> roots_of(const FlintPoly& P) {
  auto ivs = isolate(P);
  if (!ivs) return std::unexpected(ivs.error());
  std::vector<AlgRoot> out;
  for (const RootInterval& iv : *ivs) out.push_back(make_root(P, iv));
  return out;
}

// ∃y. m over univariate atom polynomials: every cell of the roots of their
// square-free product is tested, the rational ones at a rational sample in
// increasing order (the witness), the irrational roots exactly.
std::expected<OneResult, CadError> exists_one(const Matrix& m, const std::vector<FlintPoly>& polys) {
  auto product = sqfree_product(polys);
  if (!product) return std::unexpected(std::move(product.error()));
  const FlintPoly& P = *product;
  auto roots = roots_of(P);
  if (!roots) return std::unexpected(roots.error());
  std::vector<int> signs(polys.size());
  for (const Rational& r : samples_of(P, *roots)) {
    if (auto s = budget::poll(); !s) return std::unexpected(CadError::stopped(s.error()));
    for (std::size_t i = 0; i < polys.size(); ++i) signs[i] = sign_at(polys[i], r);
    if (evaluate(m, signs)) return OneResult{true, r};
  }
  for (AlgRoot& a : *roots) {
    if (a.exact) continue;  // a rational root is a sample
    for (std::size_t i = 0; i < polys.size(); ++i) {
      auto s = sign_at_root(polys[i], a);
      if (!s) return std::unexpected(s.error());
      signs[i] = *s;
    }
    if (!evaluate(m, signs)) continue;
    if (a.exact) return OneResult{true, a.lo};
    const Rational mid = midpoint(a.lo, a.hi);
    for (std::size_t i = 0; i < polys.size(); ++i) signs[i] = sign_at(polys[i], mid);
    if (evaluate(m, signs)) return OneResult{true, mid};
    return OneResult{true, std::nullopt};
  }
  return OneResult{false, std::nullopt};
}

// --- integer variables ------------------------------------------------------------

// floor(α), exactly. Narrows `a` (still isolating α) by a search over the
// integers inside its interval until none is left inside.
std::expected<Integer, CadError> floor_at_root(AlgRoot& a) {
  for (;;) {
    if (a.exact) return floor_of(a.lo);
    if (auto s = budget::poll(); !s) return std::unexpected(CadError::stopped(s.error()));
    const Integer first = floor_of(a.lo) + Integer(1);
    Integer last;
    mpz_cdiv_q(last.get(), a.hi.num_ptr(), a.hi.den_ptr());
    last -= Integer(1);
    if (first > last) return floor_of(a.lo);  // no integer in (lo, hi)
    Integer k = first + last;
    mpz_fdiv_q_2exp(k.get(), k.get(), 1);
    const Rational kr(k);
    const int s = sign_at(a.h, kr);
    if (s == 0) {
      a.lo = kr, a.hi = kr, a.exact = true;
    } else if (s == a.left) {
      a.lo = kr;
    } else {
      a.hi = kr;
    }
  }
}

// An integer of every cell of the line cut at the roots that holds one, in
// increasing order: floor(α) and floor(α) + 1 for every root α, and α - 1
// when α is an integer (the cell left of α ends at α); 0 without roots. The
// cell right of α begins with floor(α) + 1, and the first cell holds
// floor(α1) or α1 - 1, so no cell with an integer is missed.
std::expected<std::vector<Rational>, CadError> integer_candidates(std::vector<AlgRoot>& roots) {
  std::set<Integer> out;
  if (roots.empty()) out.insert(Integer(0));
  for (AlgRoot& a : roots) {
    auto f = floor_at_root(a);
    if (!f) return std::unexpected(f.error());
    if (a.exact && a.lo.is_integer()) out.insert(*f - Integer(1));
    out.insert(*f);
    out.insert(*f + Integer(1));
  }
  std::vector<Rational> r;
  for (const Integer& k : out) r.emplace_back(k);
  return r;
}

// ∃n ∈ ℤ. m over univariate atom polynomials: the matrix is constant on
// each cell of the roots of their square-free product, so one integer per
// cell that holds an integer decides it; the first (smallest) that
// satisfies m is the witness.
std::expected<OneResult, CadError> exists_one_integer(const Matrix& m, const std::vector<FlintPoly>& polys) {
  auto product = sqfree_product(polys);
  if (!product) return std::unexpected(std::move(product.error()));
  const FlintPoly& P = *product;
  auto roots = roots_of(P);
  if (!roots) return std::unexpected(roots.error());
  auto candidates = integer_candidates(*roots);
  if (!candidates) return std::unexpected(candidates.error());
  std::vector<int> signs(polys.size());
  for (const Rational& k : *candidates) {
    if (auto s = budget::poll(); !s) return std::unexpected(CadError::stopped(s.error()));
    for (std::size_t i = 0; i < polys.size(); ++i) signs[i] = sign_at(polys[i], k);
    if (evaluate(m, signs)) return OneResult{true, k};
  }
  return OneResult{false, std::nullopt};
}

std::optional<FlintPoly> univariate(const MultiPoly& p) {
  if (p.is_zero()) return FlintPoly();
  return poly::to_flint_univariate(p);
}

// p over [x, y] with the variable of index `which` replaced by r: an
// integer polynomial in the other variable (denominators cleared).
FlintPoly substitute(const MultiPoly& p, std::size_t which, const Rational& r) {
  std::map<uint32_t, Rational> coeffs;
  for (const poly::Term& t : p.terms) {
    Rational v(t.coeff);
    Rational power(1, 1);
    for (uint32_t i = 0; i < exp_at(t.exp, which); ++i) power *= r;
    v *= power;
    auto [it, inserted] = coeffs.emplace(exp_at(t.exp, 1 - which), v);
    if (!inserted) it->second += v;
  }
  Integer L(1);
  for (const auto& [e, c] : coeffs) mpz_lcm(L.get(), L.get(), c.den_ptr());
  FlintPoly out;
  for (const auto& [e, c] : coeffs) {
    if (c.is_zero()) continue;
    Integer v;
    mpz_divexact(v.get(), L.get(), c.den_ptr());
    mpz_mul(v.get(), v.get(), c.num_ptr());
    out.set_coeff(e, v);
  }
  return out;
}
FlintPoly substitute_x(const MultiPoly& p, const Rational& r) { return substitute(p, 0, r); }

// --- projection -----------------------------------------------------------------

MultiPoly derivative(const MultiPoly& p, std::size_t k) {
  MultiPoly d{p.vars, {}};
  for (const poly::Term& t : p.terms) {
    if (exp_at(t.exp, k) == 0) continue;
    poly::Term u{t.exp, t.coeff};
    mpz_mul_ui(u.coeff.get(), u.coeff.get(), t.exp[k]);
    --u.exp[k];
    u.exp = trimmed(std::move(u.exp));
    d.terms.push_back(std::move(u));
  }
  std::sort(d.terms.begin(), d.terms.end(), [](const poly::Term& a, const poly::Term& b) { return a.exp < b.exp; });
  return d;
}

std::expected<MultiPoly, CadError> resultant_in(const MultiPoly& a, const MultiPoly& b, std::size_t k) {
  if (auto s = budget::poll(); !s) return std::unexpected(CadError::stopped(s.error()));
  // Degree admission: the resultant's degree in each remaining variable is
  // at most deg_k(a)·deg_i(b) + deg_k(b)·deg_i(a).
  const uint64_t da = MultiPoly::degree_in(a, k), db = MultiPoly::degree_in(b, k);
  for (std::size_t i = 0; i < a.vars.size(); ++i) {
    if (i == k) continue;
    const uint64_t bound = da * MultiPoly::degree_in(b, i) + db * MultiPoly::degree_in(a, i);
    if (bound > kMaxResultantDegree) return std::unexpected(CadError::cad(CadRefusal::ResultantTooLarge));
  }
  std::vector<ExprId> rest;
  for (std::size_t i = 0; i < a.vars.size(); ++i)
    if (i != k) rest.push_back(a.vars[i]);
  // Modulo primes, polling at every block of points; what that method
  // leaves (one variable, a degree 0 in k, a resultant too large to pack)
  // goes to one FLINT call.
  if (a.vars.size() >= 2 && da >= 1 && db >= 1) {
    auto m = modular_resultant(a, b, k);
    if (m) return MultiPoly{std::move(rest), std::move(*m)};
    if (const budget::BudgetError* stop = m.error().budget_refusal()) return std::unexpected(CadError::stopped(*stop));
  }
  auto r = poly::flint_resultant_or_stop(a, b, k);
  if (!r) {
    if (const budget::BudgetError* stop = r.error().budget_refusal()) return std::unexpected(CadError::stopped(*stop));
    return std::unexpected(CadError::resultant(poly::ResultantError::not_polynomial(r.error())));
  }
  // Nothing: FLINT failed.
  if (!*r) return std::unexpected(CadError::resultant(poly::ResultantError::flint_failure()));
  return MultiPoly{std::move(rest), std::move(**r)};
}

// Irreducible factors of p containing variable k, and the others (as
// polynomials over the remaining variables).
struct Split {
  std::vector<MultiPoly> with_var;
  std::vector<MultiPoly> contents;
};

std::expected<Split, CadError> split_factors(const MultiPoly& p, std::size_t k) {
  auto f = poly::factor_z(p);
  if (!f) {
    if (auto s = budget::poll(); !s) return std::unexpected(CadError::stopped(s.error()));
    return std::unexpected(CadError::resultant(poly::ResultantError::flint_failure()));
  }
  Split s;
  for (auto& [q, e] : f->factors) {
    if (MultiPoly::degree_in(q, k) > 0) {
      s.with_var.push_back(std::move(q));
      continue;
    }
    MultiPoly c;
    for (std::size_t i = 0; i < q.vars.size(); ++i)
      if (i != k) c.vars.push_back(q.vars[i]);
    for (const poly::Term& t : q.terms) {
      poly::Exponents ex;
      for (std::size_t i = 0; i < q.vars.size(); ++i)
        if (i != k) ex.push_back(exp_at(t.exp, i));
      c.terms.push_back(poly::Term{trimmed(std::move(ex)), t.coeff});
    }
    s.contents.push_back(std::move(c));
  }
  return s;
}

bool same_poly(const MultiPoly& a, const MultiPoly& b) {
  if (a.terms.size() != b.terms.size()) return false;
  for (std::size_t i = 0; i < a.terms.size(); ++i) {
    if (a.terms[i].exp != b.terms[i].exp || a.terms[i].coeff != b.terms[i].coeff) return false;
  }
  return true;
}

void add_unique(std::vector<MultiPoly>& out, MultiPoly p) {
  for (const MultiPoly& q : out)
    if (same_poly(q, p)) return;
  out.push_back(std::move(p));
}

std::expected<void, CadError> add_nonvanishing(std::vector<MultiPoly>& out, const MultiPoly& a, const MultiPoly& b,
                                               std::size_t k) {
  auto r = resultant_in(a, b, k);
  if (!r) return std::unexpected(r.error());
  if (r->is_zero()) return std::unexpected(CadError::cad(CadRefusal::VanishingResultant));
  add_unique(out, std::move(*r));
  return {};
}

}  // namespace

std::expected<std::vector<MultiPoly>, CadError> project_polys(const std::vector<MultiPoly>& polys, std::size_t k) {
  std::vector<MultiPoly> out;
  std::vector<std::optional<Split>> splits(polys.size());
  auto split_of = [&](std::size_t i) -> std::expected<const Split*, CadError> {
    if (!splits[i]) {
      auto s = split_factors(polys[i], k);
      if (!s) return std::unexpected(s.error());
      splits[i] = std::move(*s);
    }
    return &*splits[i];
  };
  for (std::size_t i = 0; i < polys.size(); ++i) {
    const MultiPoly& p = polys[i];
    if (p.is_zero()) continue;
    const MultiPoly d = derivative(p, k);
    if (!d.is_zero()) {
      auto r = resultant_in(p, d, k);
      if (!r) return std::unexpected(r.error());
      if (!r->is_zero()) {
        add_unique(out, std::move(*r));
      } else {
        // p has a repeated factor in the variable: project its distinct
        // irreducible factors and keep its factors free of the variable.
        auto s = split_of(i);
        if (!s) return std::unexpected(s.error());
        for (const MultiPoly& c : (*s)->contents)
          if (!c.terms.empty() && !(c.terms.size() == 1 && std::all_of(c.terms[0].exp.begin(), c.terms[0].exp.end(),
                                                                      [](uint32_t e) { return e == 0; })))
            add_unique(out, c);
        const auto& fs = (*s)->with_var;
        for (std::size_t a = 0; a < fs.size(); ++a) {
          if (auto r2 = add_nonvanishing(out, fs[a], derivative(fs[a], k), k); !r2) return std::unexpected(r2.error());
          for (std::size_t b = a + 1; b < fs.size(); ++b)
            if (auto r2 = add_nonvanishing(out, fs[a], fs[b], k); !r2) return std::unexpected(r2.error());
        }
      }
    }
    for (std::size_t j = i + 1; j < polys.size(); ++j) {
      const MultiPoly& q = polys[j];
      if (q.is_zero()) continue;
      auto r = resultant_in(p, q, k);
      if (!r) return std::unexpected(r.error());
      if (!r->is_zero()) {
        add_unique(out, std::move(*r));
        continue;
      }
      // A common factor in the variable: the resultants of the distinct
      // irreducible factors of one against those of the other.
      auto sp = split_of(i);
      if (!sp) return std::unexpected(sp.error());
      auto sq = split_of(j);
      if (!sq) return std::unexpected(sq.error());
      for (const MultiPoly& f : (*sp)->with_var) {
        for (const MultiPoly& g : (*sq)->with_var) {
          if (same_poly(f, g)) continue;
          if (auto r2 = add_nonvanishing(out, f, g, k); !r2) return std::unexpected(r2.error());
        }
      }
    }
  }
  return out;
}

std::expected<MultiPoly, ConversionError> to_cleared_poly(ExprId expr, const std::vector<ExprId>& vars,
                                                          const ExprPool& pool) {
  auto direct = MultiPoly::from_expr(expr, vars, pool);
  if (direct || direct.error().kind() != ConversionError::Kind::NonIntegerCoefficient) return direct;
  auto t = to_rat_terms(expr, vars, pool);
  if (!t) return std::unexpected(t.error());
  return clear_denominators(*t, vars);
}

std::vector<FlintPoly> squarefree_parts(const std::vector<FlintPoly>& polys) {
  std::vector<FlintPoly> out;
  for (const FlintPoly& p : polys) {
    if (p.is_zero()) continue;
    if (p.degree() < 1) {
      out.push_back(p);
      continue;
    }
    out.push_back(poly::UniPoly::squarefree_part(poly::UniPoly{p, 0}).poly);
  }
  return out;
}

std::expected<FlintPoly, CadError> sqfree_product(const std::vector<FlintPoly>& polys) {
  // lcm of the square-free parts: the square-free part of the product.
  FlintPoly acc = FlintPoly::constant_i64(1);
  for (const FlintPoly& s : squarefree_parts(polys)) {
    if (s.degree() < 1) continue;
    if (auto stop = budget::poll(); !stop) return std::unexpected(CadError::stopped(stop.error()));
    const FlintPoly g = real_roots::int_poly_gcd(acc, s);
    acc = FlintPoly::mul(acc, FlintPoly::div(real_roots::primitive_part(s), g));
  }
  return real_roots::primitive_part(acc);
}

Rational root_bound(const FlintPoly& p) {
  if (p.degree() < 1) return Rational(1, 1);
  const std::vector<Integer> c = p.to_integers();
  Integer sum(0);
  for (std::size_t i = 0; i + 1 < c.size(); ++i) sum = sum + c[i].abs();
  return Rational(2, 1) + Rational(sum, c.back().abs());
}

std::expected<std::vector<ExprId>, CadError> project(const std::vector<ExprId>& polys, ExprId var, ExprPool& pool) {
  if (polys.empty()) return std::vector<ExprId>{};
  std::set<ExprId> symbols;
  for (ExprId p : polys)
    for (ExprId s : walk::symbols(p, pool)) symbols.insert(s);
  symbols.erase(var);
  std::vector<ExprId> vars(symbols.begin(), symbols.end());
  const bool has_rest = !vars.empty();
  vars.push_back(var);
  const std::size_t k = vars.size() - 1;
  std::vector<MultiPoly> ps;
  for (ExprId p : polys) {
    auto m = to_cleared_poly(p, vars, pool);
    if (!m) return std::unexpected(CadError::conversion(m.error()));
    ps.push_back(std::move(*m));
  }
  auto proj = project_polys(ps, k);
  if (!proj) return std::unexpected(proj.error());
  std::vector<ExprId> out;
  for (MultiPoly& m : *proj) {
    if (!has_rest) m.vars.clear();
    out.push_back(MultiPoly::to_expr(m, pool));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::expected<std::vector<RootInterval>, CadError> lift(const std::vector<ExprId>& polys, ExprId var,
                                                        const ExprPool& pool) {
  std::vector<FlintPoly> ps;
  for (ExprId p : polys) {
    auto u = poly::UniPoly::from_expr(p, var, pool);
    if (!u) return std::unexpected(CadError::conversion(u.error()));
    if (!u->is_zero()) ps.push_back(std::move(u->poly));
  }
  auto P = sqfree_product(ps);
  if (!P) return std::unexpected(std::move(P.error()));
  return isolate(*P);
}

// --- decision ---------------------------------------------------------------------

namespace {

using logic::Formula;

std::expected<std::vector<ExprId>, CadError> matrix_symbols(const Formula& f, const ExprPool& pool) {
  std::set<ExprId> s;
  std::vector<const Formula*> stack{&f};
  // A walk of Formula trees, not of expressions.
  while (!stack.empty()) {
    const Formula* g = stack.back();
    stack.pop_back();
    if (const auto* a = std::get_if<Formula::Atom>(&g->node)) {
      for (ExprId e : a->args)
        for (ExprId sym : walk::symbols(e, pool)) s.insert(sym);
    } else if (const auto* a = std::get_if<Formula::And>(&g->node)) {
      stack.push_back(a->left.get()), stack.push_back(a->right.get());
    } else if (const auto* o = std::get_if<Formula::Or>(&g->node)) {
      stack.push_back(o->left.get()), stack.push_back(o->right.get());
    } else if (const auto* n = std::get_if<Formula::Not>(&g->node)) {
      stack.push_back(n->inner.get());
    }
  }
  return std::vector<ExprId>(s.begin(), s.end());
}

struct Compiled {
  Matrix m;
  std::vector<MultiPoly> polys;
};

std::expected<Compiled, CadError> compile(const Formula& f, const std::vector<ExprId>& vars, const ExprPool& pool,
                                          CadRefusal symbol_refusal) {
  auto syms = matrix_symbols(f, pool);
  if (!syms) return std::unexpected(syms.error());
  for (ExprId s : *syms)
    if (std::find(vars.begin(), vars.end(), s) == vars.end()) return std::unexpected(CadError::cad(symbol_refusal));
  Compiled c;
  MatrixReader reader{pool, vars, c.polys};
  auto m = reader.read(f);
  if (!m) return std::unexpected(m.error());
  c.m = std::move(*m);
  return c;
}

// --- the domains of the bound variables -------------------------------------------

// The atom confining variable `index` of `vars` to its domain (x > 0,
// x >= 0, x != 0), its polynomial appended to `polys`; nothing for Real and
// Integer (an Integer variable is sampled at integers instead).
std::optional<Matrix> domain_guard(Domain d, std::size_t index, const std::vector<ExprId>& vars,
                                   std::vector<MultiPoly>& polys) {
  PredicateKind rel;
  switch (d) {
    case Domain::Positive: rel = PredicateKind::Gt; break;
    case Domain::NonNegative: rel = PredicateKind::Ge; break;
    case Domain::NonZero: rel = PredicateKind::Ne; break;
    default: return std::nullopt;
  }
  poly::Exponents e(index + 1, 0);
  e[index] = 1;
  polys.push_back(MultiPoly{vars, {poly::Term{std::move(e), Integer(1)}}});
  return Matrix{Matrix::K::Atom, rel, polys.size() - 1, {}};
}

Matrix both(Matrix a, Matrix b) { return Matrix{Matrix::K::And, {}, 0, {std::move(a), std::move(b)}}; }
Matrix either(Matrix a, Matrix b) { return Matrix{Matrix::K::Or, {}, 0, {std::move(a), std::move(b)}}; }

std::expected<Domain, CadError> real_domain(ExprId v, const ExprPool& pool) {
  const Domain d = pool.node(v).domain();
  if (d == Domain::Complex) return std::unexpected(CadError::cad(CadRefusal::ComplexVariable));
  return d;
}

std::expected<DecideOutcome, CadError> decide_one(bool exists, ExprId x, const Formula& body, const ExprPool& pool) {
  auto d = real_domain(x, pool);
  if (!d) return std::unexpected(d.error());
  auto c = compile(body, {x}, pool, CadRefusal::OneVarSymbols);
  if (!c) return std::unexpected(c.error());
  // ∃x ∈ D. φ = ∃x. g ∧ φ; ∀x ∈ D. φ = ¬∃x. g ∧ ¬φ.
  Matrix m = exists ? std::move(c->m) : negate(c->m);
  if (auto g = domain_guard(*d, 0, {x}, c->polys)) m = both(std::move(*g), std::move(m));
  std::vector<FlintPoly> ps;
  for (const MultiPoly& p : c->polys) ps.push_back(*univariate(p));
  auto r = *d == Domain::Integer ? exists_one_integer(m, ps) : exists_one(m, ps);
  if (!r) return std::unexpected(r.error());
  if (!exists) return DecideOutcome{!r->truth, std::nullopt};
  DecideOutcome out{r->truth, std::nullopt};
  if (r->truth && r->witness) out.witness = std::vector<std::pair<ExprId, Rational>>{{x, *r->witness}};
  return out;
}

enum class Tri : uint8_t { False, True, Unknown };

// ∃y. m(α, y) over an irrational outer root α. The roots in y of every atom
// polynomial q(α, y) are among the real roots of its norm Res_x(h1, q), h1
// the factor of h vanishing at α (coprime_base); the rational samples of the
// cells of those norms are tested exactly (the sign of q(x, y0) at α). When
// no sample satisfies m, the answer is false if m is open (strict atoms and
// ≠ only) or every norm root is rational, and unknown otherwise.
// The y-cells over the roots of one factor h1 of the outer product (from
// coprime_base): the rational samples of the real roots of the square-free
// product of the norms, and whether one of those roots is irrational.
struct SectionCells {
  FlintPoly h1;
  std::vector<Rational> samples;
  bool irrational = false;
};

std::expected<SectionCells, CadError> section_cells(const FlintPoly& h1, const std::vector<MultiPoly>& polys) {
  MultiPoly H{polys.front().vars, {}};
  for (std::size_t i = 0; i < h1.length(); ++i) {
    if (!h1.coeff_is_zero(i)) H.terms.push_back(poly::Term{trimmed({static_cast<uint32_t>(i), 0}), h1.coeff(i)});
  }
  std::vector<FlintPoly> norms;
  for (const MultiPoly& p : polys) {
    if (MultiPoly::degree_in(p, 1) == 0) continue;
    auto r = resultant_in(H, p, 0);
    if (!r) return std::unexpected(r.error());
    if (r->is_zero()) continue;  // q(α, y) vanishes identically
    norms.push_back(*univariate(*r));
  }
  auto product = sqfree_product(norms);
  if (!product) return std::unexpected(std::move(product.error()));
  const FlintPoly& N = *product;
  auto roots = roots_of(N);
  if (!roots) return std::unexpected(roots.error());
  SectionCells c{h1, samples_of(N, *roots), false};
  for (const AlgRoot& a : *roots) c.irrational = c.irrational || !a.exact;
  return c;
}

// ∃y. m(α, y) for α an irrational root of the factor h1 (α carried by h1
// and its isolating interval). The roots in y of every atom polynomial
// q(α, y) are among the real roots of its norm Res_x(h1, q); the rational
// samples of the cells of those norms are tested exactly (the sign of
// q(x, y0) at α). When no sample satisfies m, the answer is false if m is
// open (strict atoms and ≠ only) or every norm root is rational, and
// unknown otherwise.
std::expected<Tri, CadError> exists_at_section(const Matrix& m, const std::vector<MultiPoly>& polys,
                                               const SectionCells& cells, AlgRoot& alpha) {
  std::vector<int> signs(polys.size());
  for (const Rational& y0 : cells.samples) {
    if (auto s = budget::poll(); !s) return std::unexpected(CadError::stopped(s.error()));
    for (std::size_t i = 0; i < polys.size(); ++i) {
      auto sg = sign_at_root(substitute(polys[i], 1, y0), alpha);
      if (!sg) return std::unexpected(sg.error());
      signs[i] = *sg;
    }
    if (evaluate(m, signs)) return Tri::True;
  }
  if (cells.irrational && has_non_strict(m, false)) return Tri::Unknown;
  return Tri::False;
}

// The projection of the two-variable atom polynomials onto x: the square-free
// product P of the projection set and of the polynomials free of y, and its
// real roots.
struct OuterCells {
  FlintPoly P;
  std::vector<AlgRoot> roots;
  std::vector<FlintPoly> parts;  // the polynomials P is the square-free product of
};

std::expected<OuterCells, CadError> outer_cells(ExprId x, const std::vector<MultiPoly>& polys) {
  std::vector<MultiPoly> with_y;
  std::vector<FlintPoly> outer;
  for (const MultiPoly& p : polys) {
    if (MultiPoly::degree_in(p, 1) > 0) {
      with_y.push_back(p);
      continue;
    }
    MultiPoly px{{x}, {}};
    for (const poly::Term& t : p.terms) px.terms.push_back(poly::Term{trimmed({exp_at(t.exp, 0)}), t.coeff});
    outer.push_back(*univariate(px));
  }
  auto proj = project_polys(with_y, 1);
  if (!proj) return std::unexpected(proj.error());
  for (const MultiPoly& q : *proj) outer.push_back(*univariate(q));
  auto product = sqfree_product(outer);
  if (!product) return std::unexpected(std::move(product.error()));
  OuterCells c{std::move(*product), {}, {}};
  auto roots = roots_of(c.P);
  if (!roots) return std::unexpected(roots.error());
  c.roots = std::move(*roots);
  c.parts = std::move(outer);
  return c;
}

// Factors of one degree at most this are split into irreducible ones.
inline constexpr int64_t kFactorDegree = 64;

// Pairwise coprime square-free polynomials of positive degree in x whose
// product has the real roots of the product of `polys`, each of which
// divides, or is coprime with, the content in y of every atom polynomial
// (so that Res_x(h, q) vanishes exactly when q(α, y) vanishes identically
// at every root α of h). The square-free parts are refined by gcds (each
// step polls the budget), and a piece of degree at most kFactorDegree is
// split into its irreducible factors, which is quick at that size. A large
// piece stays whole: factoring it could run for long without a poll, and it
// serves the same end (a square-free polynomial with the root), only with
// more norm roots to sample.
std::expected<std::vector<FlintPoly>, CadError> coprime_base(const std::vector<FlintPoly>& polys,
                                                             const std::vector<MultiPoly>& atoms) {
  std::vector<FlintPoly> base;
  for (FlintPoly s : squarefree_parts(polys)) {
    s = real_roots::primitive_part(s);
    std::vector<FlintPoly> next;
    for (FlintPoly& b : base) {
      if (auto s = budget::poll(); !s) return std::unexpected(CadError::stopped(s.error()));
      if (s.degree() < 1) {
        next.push_back(std::move(b));
        continue;
      }
      const FlintPoly g = real_roots::int_poly_gcd(b, s);
      if (g.degree() < 1) {
        next.push_back(std::move(b));
        continue;
      }
      FlintPoly rest = real_roots::primitive_part(FlintPoly::div(b, g));
      if (rest.degree() >= 1) next.push_back(std::move(rest));
      next.push_back(g);
      s = real_roots::primitive_part(FlintPoly::div(s, g));
    }
    if (s.degree() >= 1) next.push_back(std::move(s));
    base = std::move(next);
  }
  for (const MultiPoly& q : atoms) {
    if (MultiPoly::degree_in(q, 1) == 0) continue;
    // The content of q in y: the gcd of its coefficients, polynomials in x.
    std::map<uint32_t, FlintPoly> coeffs;
    for (const poly::Term& t : q.terms) coeffs[exp_at(t.exp, 1)].set_coeff(exp_at(t.exp, 0), t.coeff);
    FlintPoly c;
    for (const auto& [j, cj] : coeffs) c = real_roots::int_poly_gcd(c, cj);
    if (c.degree() < 1) continue;
    std::vector<FlintPoly> next;
    for (FlintPoly& b : base) {
      if (auto s = budget::poll(); !s) return std::unexpected(CadError::stopped(s.error()));
      const FlintPoly g = real_roots::int_poly_gcd(b, c);
      if (g.degree() < 1 || g.degree() == b.degree()) {
        next.push_back(std::move(b));
        continue;
      }
      next.push_back(real_roots::primitive_part(FlintPoly::div(b, g)));
      next.push_back(g);
    }
    base = std::move(next);
  }
  std::vector<FlintPoly> out;
  for (FlintPoly& b : base) {
    if (auto s = budget::poll(); !s) return std::unexpected(CadError::stopped(s.error()));
    if (b.degree() > kFactorDegree) {
      out.push_back(std::move(b));
      continue;
    }
    for (auto& [f, e] : b.factor_flint().factors)
      if (f.degree() >= 1) out.push_back(std::move(f));
  }
  return out;
}

// ∃x Q y. m with Q = ∃ (inner_exists) or ∀; for ∀ the matrix is negated
// inside (a counterexample search). Open cells and rational sections of the
// projection are decided at rational samples; irrational sections by
// exists_at_section.
std::expected<DecideOutcome, CadError> decide_two(bool inner_exists, ExprId x, ExprId y, const Matrix& m,
                                                  const std::vector<MultiPoly>& polys) {
  auto cells = outer_cells(x, polys);
  if (!cells) return std::unexpected(cells.error());
  const FlintPoly& P = cells->P;
  std::vector<AlgRoot>* roots = &cells->roots;
  const Matrix inner = inner_exists ? m : negate(m);
  for (const Rational& r : samples_of(P, *roots)) {
    if (auto s = budget::poll(); !s) return std::unexpected(CadError::stopped(s.error()));
    std::vector<FlintPoly> ys;
    for (const MultiPoly& p : polys) ys.push_back(substitute_x(p, r));
    auto one = exists_one(inner, ys);
    if (!one) return std::unexpected(one.error());
    if (inner_exists && one->truth) {
      std::vector<std::pair<ExprId, Rational>> w{{x, r}};
      if (one->witness) w.emplace_back(y, *one->witness);
      return DecideOutcome{true, std::move(w)};
    }
    if (!inner_exists && !one->truth) {
      return DecideOutcome{true, std::vector<std::pair<ExprId, Rational>>{{x, r}}};
    }
  }
  bool unknown = false;
  std::vector<SectionCells> cache;  // per factor of P
  std::optional<std::vector<FlintPoly>> factors;
  for (AlgRoot& root : *roots) {
    if (root.exact || polys.empty()) continue;
    if (!factors) {
      auto b = coprime_base(cells->parts, polys);
      if (!b) return std::unexpected(b.error());
      factors = std::move(*b);
    }
    const FlintPoly* h1 = nullptr;
    for (const FlintPoly& f : *factors) {
      if (f.degree() >= 1 && sign_at(f, root.lo) != sign_at(f, root.hi)) {
        h1 = &f;
        break;
      }
    }
    if (h1 == nullptr) return std::unexpected(CadError::cad(CadRefusal::RefinementCap));
    AlgRoot alpha{*h1, root.lo, root.hi, sign_at(*h1, root.lo), false};
    const SectionCells* cells = nullptr;
    for (const SectionCells& c : cache)
      if (c.h1 == *h1) cells = &c;
    if (cells == nullptr) {
      auto c = section_cells(*h1, polys);
      if (!c) return std::unexpected(c.error());
      cache.push_back(std::move(*c));
      cells = &cache.back();
    }
    auto t = exists_at_section(inner, polys, *cells, alpha);
    if (!t) return std::unexpected(t.error());
    if (*t == Tri::Unknown) {
      unknown = true;
      continue;
    }
    if ((*t == Tri::True) == inner_exists) return DecideOutcome{true, std::nullopt};
  }
  if (unknown)
    return std::unexpected(CadError::cad(inner_exists ? CadRefusal::TwoVarRefusal : CadRefusal::UniversalRefusal));
  return DecideOutcome{false, std::nullopt};
}

// The polynomials over [x, y] as polynomials over [y, x].
std::vector<MultiPoly> swapped(const std::vector<MultiPoly>& polys) {
  std::vector<MultiPoly> out;
  for (const MultiPoly& p : polys) {
    poly::TermMap t;
    for (const poly::Term& term : p.terms) t.push_back(poly::Term{trimmed({exp_at(term.exp, 1), exp_at(term.exp, 0)}), term.coeff});
    std::sort(t.begin(), t.end(), [](const poly::Term& a, const poly::Term& b) { return a.exp < b.exp; });
    out.push_back(MultiPoly{{p.vars[1], p.vars[0]}, std::move(t)});
  }
  return out;
}

// ∃x ∈ ℤ Q y ∈ ℝ. m (Q = ∃ for inner_exists, else ∀): Q y. m is constant on
// each cell of the projection onto x, so one integer per cell that holds an
// integer decides it; integers are never irrational sections, so nothing is
// refused.
std::expected<DecideOutcome, CadError> decide_integer_outer(bool inner_exists, ExprId x, ExprId y, const Matrix& m,
                                                            const std::vector<MultiPoly>& polys) {
  auto cells = outer_cells(x, polys);
  if (!cells) return std::unexpected(cells.error());
  auto candidates = integer_candidates(cells->roots);
  if (!candidates) return std::unexpected(candidates.error());
  const Matrix inner = inner_exists ? m : negate(m);
  for (const Rational& k : *candidates) {
    if (auto s = budget::poll(); !s) return std::unexpected(CadError::stopped(s.error()));
    std::vector<FlintPoly> ys;
    for (const MultiPoly& p : polys) ys.push_back(substitute_x(p, k));
    auto one = exists_one(inner, ys);
    if (!one) return std::unexpected(one.error());
    if (one->truth != inner_exists) continue;
    std::vector<std::pair<ExprId, Rational>> w{{x, k}};
    if (inner_exists && one->witness) w.emplace_back(y, *one->witness);
    return DecideOutcome{true, std::move(w)};
  }
  return DecideOutcome{false, std::nullopt};
}

inline constexpr std::size_t kMaxIntegerPoints = 4096;

// ∃x ∈ ℤ ∃y ∈ ℤ. m. An integer solution is a real one, and ∃y ∈ ℝ. m is
// constant on each cell of the projection onto x; so only the integers of
// the cells where it holds (tested at their rational samples) can carry a
// solution, and each of those is decided exactly in y. Nothing when such a
// cell is unbounded or holds more than kMaxIntegerPoints integers in all.
std::expected<std::optional<DecideOutcome>, CadError> decide_integer_pair(ExprId x, ExprId y, const Matrix& m,
                                                                          const std::vector<MultiPoly>& polys) {
  auto cells = outer_cells(x, polys);
  if (!cells) return std::unexpected(cells.error());
  std::vector<AlgRoot>& roots = cells->roots;
  auto real_holds = [&](const Rational& r) -> std::expected<bool, CadError> {
    std::vector<FlintPoly> ys;
    for (const MultiPoly& p : polys) ys.push_back(substitute_x(p, r));
    auto one = exists_one(m, ys);
    if (!one) return std::unexpected(one.error());
    return one->truth;
  };
  // The integers to test: first and last of each range, in increasing order.
  std::vector<std::pair<Integer, Integer>> ranges;
  std::size_t count = 0;
  auto add_range = [&](Integer first, Integer last) {
    if (first > last) return;
    const Integer n = last - first + Integer(1);
    count = n.fits_u64() && n.to_u64() <= kMaxIntegerPoints ? count + n.to_u64() : kMaxIntegerPoints + 1;
    ranges.emplace_back(std::move(first), std::move(last));
  };
  std::vector<Integer> floors;
  for (AlgRoot& a : roots) {
    auto f = floor_at_root(a);
    if (!f) return std::unexpected(f.error());
    floors.push_back(std::move(*f));
  }
  const std::vector<Rational> samples = samples_of(cells->P, roots);
  // samples_of lists the cell below the first root, then for each root its
  // section (when rational) and the cell above it.
  std::size_t s = 0;
  auto sector_holds = [&]() -> std::expected<bool, CadError> {
    if (auto s = budget::poll(); !s) return std::unexpected(CadError::stopped(s.error()));
    return real_holds(samples[s++]);
  };
  if (roots.empty()) {
    auto h = sector_holds();
    if (!h) return std::unexpected(h.error());
    if (*h) return std::optional<DecideOutcome>();
  } else {
    auto h = sector_holds();
    if (!h) return std::unexpected(h.error());
    if (*h) return std::optional<DecideOutcome>();  // unbounded below
    for (std::size_t i = 0; i < roots.size(); ++i) {
      const AlgRoot& a = roots[i];
      const bool integer_root = a.exact && a.lo.is_integer();
      if (a.exact) {  // the section's sample
        auto section = sector_holds();
        if (!section) return std::unexpected(section.error());
        if (integer_root && *section) add_range(floors[i], floors[i]);
      }
      auto above = sector_holds();
      if (!above) return std::unexpected(above.error());
      if (!*above) continue;
      if (i + 1 == roots.size()) return std::optional<DecideOutcome>();  // unbounded above
      // The integers strictly between α_i and α_{i+1}.
      const AlgRoot& b = roots[i + 1];
      const Integer last = b.exact && b.lo.is_integer() ? floors[i + 1] - Integer(1) : floors[i + 1];
      add_range(floors[i] + Integer(1), last);
    }
  }
  if (count > kMaxIntegerPoints) return std::optional<DecideOutcome>();
  std::sort(ranges.begin(), ranges.end());
  for (const auto& [first, last] : ranges) {
    for (Integer k = first; k <= last; k += Integer(1)) {
      if (auto s = budget::poll(); !s) return std::unexpected(CadError::stopped(s.error()));
      const Rational kr(k);
      std::vector<FlintPoly> ys;
      for (const MultiPoly& p : polys) ys.push_back(substitute_x(p, kr));
      auto one = exists_one_integer(m, ys);
      if (!one) return std::unexpected(one.error());
      if (one->truth) {
        return std::optional<DecideOutcome>(
            DecideOutcome{true, std::vector<std::pair<ExprId, Rational>>{{x, kr}, {y, *one->witness}}});
      }
    }
  }
  return std::optional<DecideOutcome>(DecideOutcome{false, std::nullopt});
}

// ∃x Q y. χ' with Q = ∃ for inner_exists (else ∀), the variables confined to
// their domains: ∃x ∈ D1 ∃y ∈ D2. χ' is ∃x ∃y. g1 ∧ g2 ∧ χ', and
// ∃x ∈ D1 ∀y ∈ D2. χ' is ∃x ∀y. g1 ∧ (¬g2 ∨ χ'). An Integer variable is
// sampled at integers where that is exact; the rest is refused.
std::expected<DecideOutcome, CadError> decide_pair(bool inner_exists, ExprId x, ExprId y, Domain dx, Domain dy,
                                                   Matrix chi, std::vector<MultiPoly> polys) {
  const std::vector<ExprId> vars{x, y};
  auto g1 = domain_guard(dx, 0, vars, polys);
  auto g2 = domain_guard(dy, 1, vars, polys);
  Matrix m = std::move(chi);
  if (g2) m = inner_exists ? both(std::move(*g2), std::move(m)) : either(negate(*g2), std::move(m));
  if (g1) m = both(std::move(*g1), std::move(m));
  const bool int_x = dx == Domain::Integer, int_y = dy == Domain::Integer;
  if (!int_x && !int_y) return decide_two(inner_exists, x, y, m, polys);
  if (int_x && !int_y) return decide_integer_outer(inner_exists, x, y, m, polys);
  // The integer points of the cells of y move along x: only two
  // existential quantifiers, which commute, are decided.
  if (!inner_exists) return std::unexpected(CadError::cad(CadRefusal::IntegerInner));
  if (!int_x) return decide_integer_outer(true, y, x, m, swapped(polys));
  auto r = decide_integer_pair(x, y, m, polys);
  if (!r) return std::unexpected(r.error());
  if (*r) return **r;
  auto s = decide_integer_pair(y, x, m, swapped(polys));
  if (!s) return std::unexpected(s.error());
  if (*s) return **s;
  return std::unexpected(CadError::cad(CadRefusal::IntegerUnbounded));
}

std::expected<bool, CadError> eval_closed(const Formula& f, const ExprPool& pool) {
  auto c = compile(f, {}, pool, CadRefusal::FreeSymbols);
  if (!c) return std::unexpected(c.error());
  std::vector<int> signs;
  for (const MultiPoly& p : c->polys) signs.push_back(p.is_zero() ? 0 : sign_of(p.terms.front().coeff));
  return evaluate(c->m, signs);
}

}  // namespace

std::expected<DecideOutcome, CadError> decide(const ExprPool& pool, ExprId id) {
  auto parsed = Formula::from_expr(pool, id);
  if (!parsed) return std::unexpected(CadError::logic(parsed.error()));
  const Formula f = parsed->to_nnf().simplify_constants();
  if (!f.contains_quantifier()) {
    auto syms = matrix_symbols(f, pool);
    if (!syms) return std::unexpected(syms.error());
    if (!syms->empty()) return std::unexpected(CadError::cad(CadRefusal::FreeSymbols));
    auto t = eval_closed(f, pool);
    if (!t) return std::unexpected(t.error());
    return DecideOutcome{*t, std::nullopt};
  }
  if (!f.is_quantifier()) return std::unexpected(CadError::cad(CadRefusal::NotOutermost));
  const bool outer_exists = std::holds_alternative<Formula::Exists>(f.node);
  const ExprId x = outer_exists ? std::get<Formula::Exists>(f.node).var : std::get<Formula::Forall>(f.node).var;
  const Formula& phi = outer_exists ? *std::get<Formula::Exists>(f.node).body : *std::get<Formula::Forall>(f.node).body;
  if (!phi.contains_quantifier()) return decide_one(outer_exists, x, phi, pool);
  if (!phi.is_quantifier()) return std::unexpected(CadError::cad(CadRefusal::LongPrefix));
  const bool inner_exists = std::holds_alternative<Formula::Exists>(phi.node);
  const ExprId y = inner_exists ? std::get<Formula::Exists>(phi.node).var : std::get<Formula::Forall>(phi.node).var;
  const Formula& chi =
      inner_exists ? *std::get<Formula::Exists>(phi.node).body : *std::get<Formula::Forall>(phi.node).body;
  if (chi.contains_quantifier()) return std::unexpected(CadError::cad(CadRefusal::LongPrefix));
  // The inner binder shadows an outer one of the same variable.
  if (x == y) return decide_one(inner_exists, y, chi, pool);
  auto dx = real_domain(x, pool);
  if (!dx) return std::unexpected(dx.error());
  auto dy = real_domain(y, pool);
  if (!dy) return std::unexpected(dy.error());
  auto c = compile(chi, {x, y}, pool, CadRefusal::TwoVarSymbols);
  if (!c) return std::unexpected(c.error());
  // ∀x ∀y χ = ¬∃x ∃y ¬χ; ∀x ∃y χ = ¬∃x ∀y ¬χ (the domains' guards go with
  // the quantifiers, see decide_pair).
  Matrix m = outer_exists ? std::move(c->m) : negate(c->m);
  const bool q = outer_exists ? inner_exists : !inner_exists;
  auto r = decide_pair(q, x, y, *dx, *dy, std::move(m), std::move(c->polys));
  if (!r) return r;
  if (outer_exists) return r;
  return DecideOutcome{!r->truth, std::nullopt};
}

}  // namespace tessaryn::cad
