/*
 * Implements power series with exact rational coefficients that are computed on demand. A series
 * is a rule plus a memo: coeff runs the rule for the missing indices in ascending order, and a
 * rule may read its own earlier coefficients through Prefix or ask the series it captured. Sums,
 * products, compositions and the like are therefore new rules over existing handles, and most work
 * waits until a coefficient is requested. The longer loops poll the budget, and a stop travels
 * back through the nested rules as an FpsError. taylor_coefficients and to_expr connect these
 * series with symbolic expressions.
 */
#include "fps/fps.h"

#include <algorithm>
#include <utility>

#include "base/panic.h"
#include "calculus/series.h"
#include "error_catalog/error_catalog.h"
#include "kernel/walk.h"
#include "simplify/engine.h"

namespace tessaryn::fps {

// --- the handle -------------------------------------------------------------------------

struct Fps::State {
  Rule rule;
  // memo[i] holds coefficient i without gaps, because coeff appends only at the end and only the
  // value whose index equals the current size.
  std::vector<Rational> memo;
  // Set when the state is built, so the thread that calls from_fn becomes the owner.
  std::thread::id owner = std::this_thread::get_id();
};

Fps Fps::from_fn(Rule rule) {
  auto s = std::make_shared<State>();
  s->rule = std::move(rule);
  return Fps(std::move(s));
}

// Skips the thread check, so another thread can ask who owns the series without a panic.
std::thread::id Fps::owner() const noexcept { return s_->owner; }

// Even const methods extend the memo, and nothing locks it, so use from a second thread has to be
// stopped before the state is touched.
void Fps::check_thread() const {
  if (s_->owner != std::this_thread::get_id())
    panic("Fps used on a thread other than the one that created it; a series belongs to one thread");
}

std::size_t Fps::memo_length() const {
  check_thread();
  return s_->memo.size();
}

namespace {

// The poll of the coefficient loops: the budget's full check, charging
// `steps` steps (one per coefficient produced or coefficient product formed).
std::optional<FpsError> poll(uint64_t steps) {
  if (auto r = budget::check_charging(steps); !r) return FpsError(r.error());
  return std::nullopt;
}

// Products between two polls of a convolution loop.
constexpr uint64_t kPollProducts = 64;

}  // namespace

// Fills the memo from its current end up to n, so a rule for index i can rely on the entries 0 …
// i−1. An index already in the memo is answered without running the rule or polling.
CoeffResult Fps::coeff(uint64_t n) const {
  check_thread();
  State& s = *s_;
  if (n < s.memo.size()) return s.memo[n];
  for (uint64_t i = s.memo.size(); i <= n; ++i) {
    if (i < s.memo.size()) continue;  // filled meanwhile by the rule itself
    // Every coefficient polls the budget (cancellation, wall clock, steps);
    // rules whose coefficient costs grow with the index poll inside as well.
    if (auto stop = poll(1)) return std::unexpected(std::move(*stop));
    CoeffResult v = s.rule(i, Prefix(&s.memo, i));
    // A failure is not stored. Coefficients found before it stay in the memo, and a later call
    // tries again from this same index.
    if (!v) return v;
    // A value for an index the rule filled meanwhile is discarded.
    if (s.memo.size() == i) s.memo.push_back(std::move(*v));
  }
  return s.memo[n];
}

// Ensures at least n entries and hands out the memo itself, not a copy. It may hold more than n,
// and references to its elements do not survive growth of the vector. n = 0 computes nothing.
std::expected<const std::vector<Rational>*, FpsError> Fps::filled(uint64_t n) const {
  if (n > 0) {
    if (auto last = coeff(n - 1); !last) return std::unexpected(last.error());
  }
  return &s_->memo;
}

// Covers the half-open range lo … hi−1. Asking for the last index fills all lower ones, so the
// copy loop can read the memo directly. An empty or reversed range returns an empty vector.
std::expected<std::vector<Rational>, FpsError> Fps::coeffs_range(uint64_t lo, uint64_t hi) const {
  std::vector<Rational> out;
  if (hi <= lo) return out;
  if (auto last = coeff(hi - 1); !last) return std::unexpected(last.error());
  out.reserve(hi - lo);
  for (uint64_t i = lo; i < hi; ++i) out.push_back(s_->memo[i]);
  return out;
}

std::expected<std::vector<Rational>, FpsError> Fps::coeffs(uint64_t n) const { return coeffs_range(0, n); }

namespace {

ExprId number_node(const Rational& q, ExprPool& pool) {
  if (q.is_integer()) return pool.integer(q.num());
  return pool.rational_from_parts(q.num(), q.den());
}

}  // namespace

// Writes the coefficients below order as a sum and closes it with the O(var^order) term. Zero
// coefficients are left out, so order = 4 for the sine series gives var − var³/6 + O(var⁴).
std::expected<ExprId, FpsError> Fps::to_expr(ExprId var, uint64_t order, ExprPool& pool) const {
  auto cs = coeffs(order);
  if (!cs) return std::unexpected(cs.error());
  std::vector<ExprId> terms;
  for (uint64_t j = 0; j < order; ++j) {
    if (j % 256 == 255) {
      if (auto stop = poll(256)) return std::unexpected(std::move(*stop));
    }
    const Rational& a = (*cs)[j];
    if (a.is_zero()) continue;
    const ExprId c = number_node(a, pool);
    if (j == 0) {
      terms.push_back(c);
    } else if (j == 1) {
      terms.push_back(pool.mul({c, var}));
    } else {
      terms.push_back(pool.mul({c, pool.pow(var, pool.integer_i64(static_cast<int64_t>(j)))}));
    }
  }
  terms.push_back(pool.big_o(pool.pow(var, pool.integer_i64(static_cast<int64_t>(order)))));
  return pool.add(std::move(terms));
}

// --- constructors ------------------------------------------------------------------------

Fps Fps::zero() {
  return from_fn([](uint64_t, const Prefix&) -> CoeffResult { return Rational(0, 1); });
}

Fps Fps::x() {
  return from_fn([](uint64_t n, const Prefix&) -> CoeffResult { return Rational(n == 1 ? 1 : 0, 1); });
}

Fps Fps::constant(Rational c) {
  return from_fn([c = std::move(c)](uint64_t n, const Prefix&) -> CoeffResult {
    return n == 0 ? c : Rational(0, 1);
  });
}

Fps Fps::from_coeffs(std::span<const Rational> coeffs) {
  // The values are copied because the rule outlives this call, while a span does not own what it
  // points to.
  std::vector<Rational> v(coeffs.begin(), coeffs.end());
  return from_fn([v = std::move(v)](uint64_t n, const Prefix&) -> CoeffResult {
    return n < v.size() ? v[n] : Rational(0, 1);
  });
}

// Comparing coefficients in q·c = p gives cₙ = (pₙ − Σ qᵢcₙ₋ᵢ)/q₀, which is why q₀ must not be
// zero. For 1/(1 − x − x²) the rule yields 1, 1, 2, 3, 5. The inner sum stops at the degree of q,
// so a short denominator keeps each coefficient cheap.
std::expected<Fps, FpsError> Fps::from_rational(std::span<const Rational> num, std::span<const Rational> den) {
  if (den.empty() || den[0].is_zero()) return std::unexpected(FpsError::DenominatorVanishes{});
  std::vector<Rational> p(num.begin(), num.end()), q(den.begin(), den.end());
  return from_fn([p = std::move(p), q = std::move(q)](uint64_t n, const Prefix& c) -> CoeffResult {
    Rational s = n < p.size() ? p[n] : Rational(0, 1);
    const uint64_t top = std::min<uint64_t>(n, q.size() - 1);
    for (uint64_t i = 1; i <= top; ++i) {
      if (i % kPollProducts == 0) {
        if (auto stop = poll(kPollProducts)) return std::unexpected(std::move(*stop));
      }
      if (!q[i].is_zero()) s -= q[i] * c[n - i];
    }
    return s / q[0];
  });
}

// Divides the previous coefficient by n, giving 1, 1, 1/2, 1/6 without building a factorial.
Fps Fps::exp_series() {
  return from_fn([](uint64_t n, const Prefix& c) -> CoeffResult {
    if (n == 0) return Rational(1, 1);
    return c[n - 1] / Rational(static_cast<long>(n), 1);
  });
}

// The sine and cosine series take each coefficient from the one two places
// before it, aₙ = −aₙ₋₂ / (n(n − 1)), which gives ±1/n! without forming a
// factorial per coefficient.
Fps Fps::sin_series() {
  return from_fn([](uint64_t n, const Prefix& c) -> CoeffResult {
    if (n < 2) return Rational(n == 1 ? 1 : 0, 1);
    if (n % 2 == 0) return Rational(0, 1);
    return -c[n - 2] / (Rational(static_cast<long>(n), 1) * Rational(static_cast<long>(n - 1), 1));
  });
}

Fps Fps::cos_series() {
  return from_fn([](uint64_t n, const Prefix& c) -> CoeffResult {
    if (n < 2) return Rational(n == 0 ? 1 : 0, 1);
    if (n % 2 == 1) return Rational(0, 1);
    return -c[n - 2] / (Rational(static_cast<long>(n), 1) * Rational(static_cast<long>(n - 1), 1));
  });
}

Fps Fps::log1p_series() {
  return from_fn([](uint64_t n, const Prefix&) -> CoeffResult {
    if (n == 0) return Rational(0, 1);
    Rational r(1, static_cast<long>(n));
    return n % 2 == 1 ? r : -r;
  });
}

Fps Fps::atan_series() {
  return from_fn([](uint64_t n, const Prefix&) -> CoeffResult {
    if (n % 2 == 0) return Rational(0, 1);
    Rational r(1, static_cast<long>(n));
    // The sign alternates over the odd indices only: n = 3 gives −1/3 and n = 5 gives 1/5.
    return ((n - 1) / 2) % 2 == 0 ? r : -r;
  });
}

// Uses aₙ = aₙ₋₁(α − (n−1))/n, so α = 1/2 gives 1, 1/2, −1/8. For α = 2 the factor is zero at n =
// 3 and every later coefficient stays zero, which leaves the polynomial 1 + 2x + x².
Fps Fps::binomial_series(Rational alpha) {
  return from_fn([alpha = std::move(alpha)](uint64_t n, const Prefix& c) -> CoeffResult {
    if (n == 0) return Rational(1, 1);
    const Rational k(static_cast<long>(n - 1), 1);
    return c[n - 1] * (alpha - k) / Rational(static_cast<long>(n), 1);
  });
}

// --- operations ----------------------------------------------------------------------------

Fps Fps::add(const Fps& f, const Fps& g) {
  return from_fn([f, g](uint64_t n, const Prefix&) -> CoeffResult {
    auto a = f.coeff(n);
    if (!a) return a;
    auto b = g.coeff(n);
    if (!b) return b;
    return *a + *b;
  });
}

Fps Fps::sub(const Fps& f, const Fps& g) {
  return from_fn([f, g](uint64_t n, const Prefix&) -> CoeffResult {
    auto a = f.coeff(n);
    if (!a) return a;
    auto b = g.coeff(n);
    if (!b) return b;
    return *a - *b;
  });
}

Fps Fps::scale(const Fps& f, Rational c) {
  return from_fn([f, c = std::move(c)](uint64_t n, const Prefix&) -> CoeffResult {
    auto a = f.coeff(n);
    if (!a) return a;
    return c * *a;
  });
}

CoeffResult Fps::mul_coeff(const Fps& f, const Fps& g, uint64_t n) {
  // Both prefixes are filled first and then read in place: filling g may
  // extend f's memo, which holds its entries only while it does not grow.
  if (auto a = f.filled(n + 1); !a) return std::unexpected(a.error());
  auto b = g.filled(n + 1);
  if (!b) return std::unexpected(b.error());
  // This second request returns from the memo at once, since the first one filled it, so the
  // result is dereferenced without a check.
  const std::vector<Rational>& av = **f.filled(n + 1);
  const std::vector<Rational>& bv = **b;
  Rational s(0, 1);
  for (uint64_t i = 0; i <= n; ++i) {
    if (i % kPollProducts == kPollProducts - 1) {
      if (auto stop = poll(kPollProducts)) return std::unexpected(std::move(*stop));
    }
    if (!av[i].is_zero() && !bv[n - i].is_zero()) s += av[i] * bv[n - i];
  }
  return s;
}

Fps Fps::mul(const Fps& f, const Fps& g) {
  return from_fn([f, g](uint64_t n, const Prefix&) { return mul_coeff(f, g, n); });
}

// From f·b = 1 follow b₀ = 1/a₀ and bₙ = −(Σ aₔbₙ₋ₔ)/a₀ for d = 1 … n, so 1 + x gives 1, −1, 1,
// −1. The constant term is computed right away, so a zero there is reported when the inverse is
// built and not at the first coefficient.
std::expected<Fps, FpsError> Fps::inverse(const Fps& f) {
  auto a0 = f.coeff(0);
  if (!a0) return std::unexpected(a0.error());
  if (a0->is_zero()) return std::unexpected(FpsError::NeedsNonzeroConstant{});
  return from_fn([f, a0 = *a0](uint64_t n, const Prefix& c) -> CoeffResult {
    if (n == 0) return Rational(1, 1) / a0;
    auto a = f.filled(n + 1);
    if (!a) return std::unexpected(a.error());
    const std::vector<Rational>& av = **a;
    Rational s(0, 1);
    for (uint64_t d = 1; d <= n; ++d) {
      if (d % kPollProducts == 0) {
        if (auto stop = poll(kPollProducts)) return std::unexpected(std::move(*stop));
      }
      if (!av[d].is_zero()) s += av[d] * c[n - d];
    }
    return -s / a0;
  });
}

std::expected<Fps, FpsError> Fps::div(const Fps& f, const Fps& g) {
  auto inv = inverse(g);
  if (!inv) return std::unexpected(inv.error());
  return mul(f, *inv);
}

// Estimates the coefficient products behind one coefficient of compose or revert as n·n(n+1)/2, so
// n = 3 costs 18 and n = 100 costs 505000. Results are capped at 2^63.
uint64_t power_work(uint64_t n) noexcept {
  // n powers, each a truncated product of about n²/2 coefficient products.
  constexpr uint64_t kCap = uint64_t{1} << 63;
  if (n > 2000000) return kCap;
  const unsigned __int128 w = static_cast<unsigned __int128>(n) * n * (n + 1) / 2;
  return w > kCap ? kCap : static_cast<uint64_t>(w);
}

namespace {

// Admission of the power-building work of one more coefficient: the work of
// every coefficient this series has produced so far plus this one must stay
// within the innermost frame's step limit, or within kDefaultPowerWork
// when no frame sets one, so a long prefix is refused before it runs for
// hours.
std::optional<FpsError> admit_power_work(uint64_t n, uint64_t& spent) {
  const uint64_t w = power_work(n);
  // The addition saturates instead of wrapping, since a wrapped total would look small and be
  // admitted.
  const uint64_t total = spent > UINT64_MAX - w ? UINT64_MAX : spent + w;
  if (total == 0) return std::nullopt;
  const budget::FrameRef frame = budget::current_frame();
  if (frame && frame.max_steps()) {
    if (auto r = budget::check_growth(0, total - 1); !r) return FpsError(r.error());
  } else if (total > kDefaultPowerWork) {
    return FpsError(budget::BudgetError::Steps{kDefaultPowerWork, total});
  }
  // Updated only on admission, so a refused coefficient leaves the total as it was. After indices
  // 1, 2 and 3 it stands at 1 + 6 + 18 = 25.
  spent = total;
  return std::nullopt;
}

// P := P · g truncated to `len` entries (entries of P and g past it ignored),
// polling every row of the product.
std::optional<FpsError> times_truncated(std::vector<Rational>& P, const std::vector<Rational>& g, std::size_t len) {
  // Both P and g must hold at least len entries. The product goes into a separate vector because
  // each P[t] is still needed while its row is formed. Rows where P[t] is zero are skipped
  // together with their poll.
  std::vector<Rational> Q(len);
  for (std::size_t t = 0; t < len; ++t) {
    if (P[t].is_zero()) continue;
    for (std::size_t l = 0; t + l < len; ++l)
      if (!g[l].is_zero()) Q[t + l] += P[t] * g[l];
    if (auto stop = poll(len - t)) return stop;
  }
  P = std::move(Q);
  return std::nullopt;
}

}  // namespace

// Coefficient n of f(g(x)) is the sum of aₖ·[xⁿ]gᵏ. Because g has no constant term, gᵏ starts at
// xᵏ, so powers above n add nothing and the sum is finite. With every aₖ = 1 and g = x + x², index
// 2 gets 1 from g and 1 from g², which makes 2.
std::expected<Fps, FpsError> Fps::compose(const Fps& f, const Fps& g) {
  auto g0 = g.coeff(0);
  if (!g0) return std::unexpected(g0.error());
  if (!g0->is_zero()) return std::unexpected(FpsError::NeedsZeroConstant{});
  // The running total sits behind a shared pointer because the rule's captures are const during a
  // call, and copies of the rule must add to the same total.
  auto spent = std::make_shared<uint64_t>(0);
  return from_fn([f, g, spent](uint64_t n, const Prefix&) -> CoeffResult {
    if (n == 0) return f.coeff(0);
    if (auto refused = admit_power_work(n, *spent)) return std::unexpected(std::move(*refused));
    auto gs = g.coeffs(n + 1);
    if (!gs) return std::unexpected(gs.error());
    auto as = f.coeffs(n + 1);
    if (!as) return std::unexpected(as.error());
    // P starts again from 1 for each n and becomes gᵏ after round k. The powers are not kept
    // between coefficients, which is the repeated cost that admit_power_work adds up.
    std::vector<Rational> P(n + 1);
    P[0] = Rational(1, 1);
    Rational sum(0, 1);
    for (uint64_t k = 1; k <= n; ++k) {
      if (auto stop = times_truncated(P, *gs, n + 1)) return std::unexpected(std::move(*stop));
      if (!(*as)[k].is_zero()) sum += (*as)[k] * P[n];
    }
    return sum;
  });
}

// Finds the series c with f(c(x)) = x by Lagrange inversion. It needs a zero constant term and a
// nonzero linear one, since h = f/x must have an inverse. For f = x + x², φ = 1 − x + …, φ² = 1 −
// 2x + …, so c₂ = −2/2 = −1.
std::expected<Fps, FpsError> Fps::revert(const Fps& f) {
  auto a0 = f.coeff(0);
  if (!a0) return std::unexpected(a0.error());
  if (!a0->is_zero()) return std::unexpected(FpsError::NeedsZeroConstant{});
  auto a1 = f.coeff(1);
  if (!a1) return std::unexpected(a1.error());
  if (a1->is_zero()) return std::unexpected(FpsError::NeedsNonzeroConstant{});
  // h = f/x, φ = x/f = 1/h; cₙ = (1/n)·[xⁿ⁻¹] φⁿ.
  Fps h = from_fn([f](uint64_t n, const Prefix&) -> CoeffResult { return f.coeff(n + 1); });
  auto phi = inverse(h);
  if (!phi) return std::unexpected(phi.error());
  auto spent = std::make_shared<uint64_t>(0);
  return from_fn([phi = *phi, spent](uint64_t n, const Prefix&) -> CoeffResult {
    if (n == 0) return Rational(0, 1);
    if (auto refused = admit_power_work(n, *spent)) return std::unexpected(std::move(*refused));
    // Only the coefficient of xⁿ⁻¹ is read in the end, so n entries of φ are enough, and n ≥ 1
    // here guarantees that P[0] exists.
    auto ps = phi.coeffs(n);
    if (!ps) return std::unexpected(ps.error());
    std::vector<Rational> P(n);
    P[0] = Rational(1, 1);
    for (uint64_t k = 0; k < n; ++k)
      if (auto stop = times_truncated(P, *ps, n)) return std::unexpected(std::move(*stop));
    return P[n - 1] / Rational(static_cast<long>(n), 1);
  });
}

CoeffResult Fps::derivative_coeff(const Fps& f, uint64_t n) {
  auto a = f.coeff(n + 1);
  if (!a) return a;
  return Rational(static_cast<long>(n + 1), 1) * *a;
}

// The constant of integration is fixed at zero, which also keeps n = 0 away from the index n − 1
// and the division by n.
CoeffResult Fps::integral_coeff(const Fps& f, uint64_t n) {
  if (n == 0) return Rational(0, 1);
  auto a = f.coeff(n - 1);
  if (!a) return a;
  return *a / Rational(static_cast<long>(n), 1);
}

Fps Fps::derivative(const Fps& f) {
  return from_fn([f](uint64_t n, const Prefix&) { return derivative_coeff(f, n); });
}

Fps Fps::integral(const Fps& f) {
  return from_fn([f](uint64_t n, const Prefix&) { return integral_coeff(f, n); });
}

// Multiplies by xᵏ: the first k coefficients are zero, and the test must come before n − k, which
// would wrap for unsigned values.
Fps Fps::shift(const Fps& f, uint64_t k) {
  return from_fn([f, k](uint64_t n, const Prefix&) -> CoeffResult {
    if (n < k) return Rational(0, 1);
    return f.coeff(n - k);
  });
}

// --- expressions -------------------------------------------------------------------------------

std::expected<std::optional<Rational>, budget::BudgetError> rational_value(ExprId id, const ExprPool& pool) {
  // Bottom-up over numbers, sums, products, powers and one-argument
  // functions; any other node has no value.
  const auto operands = [](ExprId, const ExprData& node) {
    // Names the nodes whose operands are visited first. It has to agree with the value step below,
    // which looks up the operands of exactly these kinds in done.
    const Kind k = node.kind();
    return k == Kind::Add || k == Kind::Mul || k == Kind::Pow || (k == Kind::Func && node.args().size() == 1);
  };
  const auto value = [&](ExprId, const ExprData& node,
                         const walk::NodeMemo<Rational>& done) -> std::optional<Rational> {
    switch (node.kind()) {
      case Kind::Integer: return Rational(node.integer());
      case Kind::Rational: return node.rational();
      case Kind::Add:
      case Kind::Mul:
      case Kind::Pow: break;
      case Kind::Func:
        if (node.args().size() != 1) return std::nullopt;
        break;
      default: return std::nullopt;
    }
    std::vector<const Rational*> vals;
    for (ExprId c : node.ids()) vals.push_back(&done.at(c));
    Rational out(0, 1);
    switch (node.kind()) {
      case Kind::Add:
        for (const Rational* v : vals) out += *v;
        break;
      case Kind::Mul:
        out = Rational(1, 1);
        for (const Rational* v : vals) out *= *v;
        break;
      case Kind::Pow: {
        // The exponent is read from its own node because it has to be an integer literal.
        // Exponents outside the 32-bit range give no value, so the negation below cannot overflow.
        const ExprData& e = pool.node(node.exp());
        if (e.kind() != Kind::Integer || !e.integer().fits_i64()) return std::nullopt;
        const int64_t k = e.integer().to_i64();
        if (k < INT32_MIN || k > INT32_MAX) return std::nullopt;
        // Comes before the test for a zero base, so 0⁰ counts as 1.
        if (k == 0) {
          out = Rational(1, 1);
          break;
        }
        const Rational& b = *vals[0];
        if (k < 0 && b.is_zero()) return std::nullopt;
        Rational p(1, 1), base = b;
        uint64_t m = static_cast<uint64_t>(k < 0 ? -k : k);
        // Caps the size of the result: beyond 4096 only the bases 0, 1 and −1 are raised, as their
        // powers do not grow.
        if (m > 4096 && !(b.abs() == Rational(1, 1)) && !b.is_zero()) return std::nullopt;
        // Square and multiply: for 2^10 the bits of 10 pick base 4 and base 256, giving 1024. The
        // last squaring is skipped once m is zero, since that large number would go unused.
        while (m) {
          if (m & 1) p *= base;
          m >>= 1;
          if (m) base *= base;
        }
        out = k < 0 ? Rational(1, 1) / p : p;
        break;
      }
      case Kind::Func: {
        const std::string_view name = node.name();
        const Rational& a = *vals[0];
        // Only arguments with a known rational result are folded, namely zero for the listed
        // functions and one for the logarithm. exp(1), for instance, has no value here.
        if (a.is_zero()) {
          if (name == "exp" || name == "cos" || name == "cosh") {
            out = Rational(1, 1);
          } else if (name == "sin" || name == "tan" || name == "sinh" || name == "tanh" || name == "atan" ||
                     name == "asin" || name == "asinh") {
            out = Rational(0, 1);
          } else {
            return std::nullopt;
          }
        } else if (a == Rational(1, 1) && (name == "ln" || name == "log")) {
          out = Rational(0, 1);
        } else {
          return std::nullopt;
        }
        break;
      }
      default: return std::nullopt;
    }
    return out;
  };
  walk::Computed<Rational> r = walk::post_order_compute<Rational>(id, pool, value, operands);
  if (!r) return std::unexpected(r.error().refusal);
  return std::move(*r);
}

// Returns exactly m coefficients about zero, or an error. Each must reduce to a rational after
// simplification, so an expansion with a coefficient such as ln(2) ends as NonRationalCoefficient,
// and a negative valuation as NotAnalytic.
std::expected<std::vector<Rational>, FpsError> taylor_coefficients(ExprId expr, ExprId var, uint32_t m,
                                                                   ExprPool& pool) {
  const ExprId zero = pool.integer_i32(0);
  (void)series::take_last_refusal();  // a stale reason of an earlier expansion
  auto e = series::expand(expr, var, zero, m, pool);
  if (!e) {
    // The expansion's stop is the series' stop; any other failure is its own
    // text under E-FPS-007.
    if (const budget::BudgetError* stop = e.error().budget_refusal()) return std::unexpected(FpsError(*stop));
    return std::unexpected(FpsError::SeriesFailed{e.error().message()});
  }
  const int64_t v = e->valuation;
  if (v < 0) return std::unexpected(FpsError::NotAnalytic{});
  std::vector<Rational> out(m);
  // coefficients[i] belongs to the power v + i, so only m − v of them fit. With m = 6 and v = 2,
  // four values fill out[2] … out[5] and the first two entries stay zero; with v ≥ m nothing is
  // read.
  const int64_t want = std::max<int64_t>(static_cast<int64_t>(m) - v, 0);
  // A shorter expansion than asked would leave coefficients unknown: that is
  // a failure, never zeros, reported with the reason the expansion recorded
  // (its work ceiling, say) when it gave one.
  if (static_cast<int64_t>(e->coefficients.size()) < want) {
    const series::SeriesRefusal why = series::take_last_refusal();
    if (why.budget) return std::unexpected(FpsError(*why.budget));
    if (why.kind != -2) return std::unexpected(FpsError::SeriesFailed{why.message()});
    return std::unexpected(FpsError::SeriesFailed{SeriesError::invalid_order().message()});
  }
  for (int64_t i = 0; i < want; ++i) {
    const std::expected<ExprId, budget::BudgetError> c =
        rules::simplified_or_stop(e->coefficients[static_cast<std::size_t>(i)], pool);
    if (!c) return std::unexpected(FpsError(c.error()));
    auto q = rational_value(*c, pool);
    if (!q) return std::unexpected(FpsError(q.error()));
    if (!*q) return std::unexpected(FpsError::NonRationalCoefficient{});
    out[static_cast<std::size_t>(v + i)] = std::move(**q);
  }
  return out;
}

std::expected<Fps, FpsError> Fps::from_expr(ExprId expr, ExprId var, ExprPool& pool) {
  // One coefficient is expanded up front, so an expression that cannot be expanded fails here and
  // not at the first later use.
  if (auto first = taylor_coefficients(expr, var, 1, pool); !first) return std::unexpected(first.error());
  auto memo = std::make_shared<std::vector<Rational>>();
  // The rule keeps a plain pointer, so the pool must outlive the series and its copies.
  ExprPool* p = &pool;
  return from_fn([p, expr, var, memo](uint64_t n, const Prefix&) -> CoeffResult {
    if (n < memo->size()) return (*memo)[n];
    // Each new expansion starts from scratch and replaces the cache, so its length doubles to keep
    // expansions rare: reading in order asks for 4, then 8 at n = 4, then 16 at n = 8.
    uint64_t m = std::max<uint64_t>(2 * memo->size(), n + 1);
    if (m < 5) m = 4;
    if (m > UINT32_MAX) return std::unexpected(FpsError::SeriesFailed{SeriesError::invalid_order().message()});
    auto fresh = taylor_coefficients(expr, var, static_cast<uint32_t>(m), *p);
    // A failed re-expansion is the series' failure: nothing is read as zero.
    if (!fresh) return std::unexpected(fresh.error());
    *memo = std::move(*fresh);
    return n < memo->size() ? (*memo)[n] : Rational(0, 1);
  });
}

}  // namespace tessaryn::fps
