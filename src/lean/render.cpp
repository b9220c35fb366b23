/*
 * Writes pool expressions as Lean text and builds Mathlib derivative terms by matching expression
 * shapes. Rendering streams into one buffer from an explicit stack, and whatever has no real
 * reading puts the word sorry into the text, which reading_obstacle later searches for. The shape
 * tests compare the variable by id, and the HasDerivAt builders combine them, returning nothing
 * when no rule fits. Stored operand order matters throughout, because the text and the chosen
 * lemma both depend on which side a number stands.
 */
#include "lean/render.h"

#include <unordered_map>

#include "kernel/builtin_names.h"
#include "kernel/display.h"
#include "kernel/id_hash.h"
#include "kernel/walk.h"
#include "lean/names.h"

namespace tessaryn::lean {

namespace {

// Lean's own placeholder for a missing proof. It doubles as the failure mark of the string
// functions here, which have no other error channel.
constexpr std::string_view kSorry = "sorry";

// Compares the name alone; contains_infinity adds its own domain and commutativity tests.
bool is_infinity_symbol(const ExprData& n) {
  return n.kind() == Kind::Symbol && n.name() == kInfinityName;
}

// Whether a name has a Lean form that leaves the file a proof: a name that
// holds "sorry" or "admit" would make every text holding it read as an
// unproved one.
bool readable_name(std::string_view name) {
  // The test is by substring, so a symbol called admittance is refused as well as one called
  // admit.
  if (name.find("sorry") != std::string_view::npos || name.find("admit") != std::string_view::npos) return false;
  return identifier(name).has_value();
}

// Why a symbol has no real reading, if it has none.
std::optional<Obstacle> symbol_obstacle(const ExprData& n) {
  // Tested before the domain, so a symbol with the infinity name reports NonFinite whatever its
  // other properties are.
  if (n.name() == kInfinityName) return Obstacle::NonFinite;
  if (n.domain() == Domain::Complex) return Obstacle::ComplexOnly;  // the imaginary unit included
  if (!n.symbol_commutative()) return Obstacle::NonCommutative;
  if (!readable_name(n.name())) return Obstacle::Name;
  return std::nullopt;
}

// Dereferencing identifier() relies on symbol_obstacle having refused every name for which it
// gives nothing.
std::string symbol_text(const ExprData& n) {
  if (symbol_obstacle(n)) return std::string(kSorry);
  // kReal ends with the closing parenthesis, so only the opening one is written here.
  return "(" + *identifier(n.name()) + std::string(kReal);
}

// A negative value keeps its sign inside the ascription: -3 gives (-3 : ℝ).
std::string integer_text(const Integer& v) {
  if (!v.fits_i64()) return std::string(kSorry);
  return "(" + v.to_string() + std::string(kReal);
}

// Numerator and denominator are tested separately, and one oversized part is enough to lose the
// term. -1/2 gives (-1 / 2 : ℝ).
std::string rational_text(const Rational& q) {
  if (!mpz_fits_slong_p(q.num_ptr()) || !mpz_fits_slong_p(q.den_ptr())) return std::string(kSorry);
  return "(" + q.num().to_string() + " / " + q.den().to_string() + std::string(kReal);
}

std::string float_text(const ExprData& n) {
  if (n.flt().is_nan() || n.flt().is_inf()) return std::string(kSorry);
  std::string out = "(";
  display::fmt_float_plain(n.flt(), n.prec(), out);
  out += kReal;
  return out;
}

// The exponent text of Pow rule 3: the full decimal value of a non-negative
// Integer.
std::string nat_exponent(const Integer& v) { return "(" + v.to_string() + " : \xE2\x84\x95)"; }  // ℕ

// The range test runs before the conversion, so a huge integer simply counts as not being -1. A
// Rational never matches.
bool is_minus_one(const ExprData& n) {
  return n.kind() == Kind::Integer && n.integer().fits_i64() && n.integer().to_i64() == -1;
}

// The term writer. It streams the text into one buffer from an explicit
// stack of pending pieces (a node to write, or literal text), so its work is
// proportional to the text it writes whatever the depth; a shared
// subexpression is written where it occurs (the text is a tree), and the
// cap on the text bounds the work on any DAG.
class Renderer {
 public:
  Renderer(const ExprPool& pool, bool sugar) : pool_(pool), sugar_(sugar) {}

  // Each round pops one piece: literal text goes to the buffer, a node is expanded into further
  // pieces. For x + y the stack yields "(", x, " + ", y, ")" in that order.
  std::string run(ExprId root) {
    std::string out;
    std::vector<Piece> stack{Piece::node(root)};
    // Written out: the text is written in order, a shared subexpression each time it occurs.
    while (!stack.empty()) {
      // Moved out and popped first, because expand pushes onto this same stack and could
      // reallocate it under a reference to the top element.
      Piece piece = std::move(stack.back());
      stack.pop_back();
      if (piece.is_node) expand(piece.id, stack, out);
      else out += piece.text;
      // Checked after each piece, so the buffer passes the cap by at most one piece. The whole
      // text is dropped, since a cut-off term would have unbalanced parentheses.
      if (out.size() > kMaxTermBytes) return std::string(kSorry);
    }
    return out;
  }

 private:
  // Either a node still to be written (id counts, text is empty) or finished text (id is a
  // meaningless 0).
  struct Piece {
    bool is_node = false;
    ExprId id = 0;
    std::string text;
    static Piece node(ExprId id) { return Piece{true, id, {}}; }
    static Piece literal(std::string t) { return Piece{false, 0, std::move(t)}; }
  };

  // Pushes the pieces of a sequence in reverse, so that they pop in order.
  struct Sequence {
    std::vector<Piece> pieces;
    Sequence& lit(std::string t) {
      pieces.push_back(Piece::literal(std::move(t)));
      return *this;
    }
    Sequence& node(ExprId id) {
      pieces.push_back(Piece::node(id));
      return *this;
    }
    // The separator goes before every element but the first; an empty list adds nothing.
    Sequence& joined(std::span<const ExprId> ids, std::string_view sep) {
      for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) lit(std::string(sep));
        node(ids[i]);
      }
      return *this;
    }
    // Moves the pieces out, so a sequence is spent after this call.
    void push_onto(std::vector<Piece>& stack) {
      for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) stack.push_back(std::move(*it));
    }
  };

  // Leaves append straight to the buffer, which keeps the order right because the popped piece is
  // the next text due. Composite nodes only queue pieces, so their operands are written by later
  // rounds of run and nesting costs no call depth.
  void expand(ExprId id, std::vector<Piece>& stack, std::string& out) const {
    const ExprData& n = pool_.node(id);
    Sequence seq;
    switch (n.kind()) {
      case Kind::Symbol: out += symbol_text(n); return;
      case Kind::Integer: out += integer_text(n.integer()); return;
      case Kind::Rational: out += rational_text(n.rational()); return;
      case Kind::Float: out += float_text(n); return;
      case Kind::Add: seq.lit("(").joined(n.args(), " + ").lit(")"); break;
      case Kind::Mul: mul_pieces(id, n, seq); break;
      case Kind::Pow: pow_pieces(n, seq); break;
      case Kind::Func: func_pieces(n, seq); break;
      // A kind without a real term becomes one placeholder, and its children are not visited.
      default: out += kSorry; return;
    }
    seq.push_onto(stack);
  }

  // With sugar, -1 * x gives (-(x : ℝ)) and -1 * x * y gives (-((x : ℝ) * (y : ℝ))). Without it
  // the factor -1 is written like any other.
  void mul_pieces(ExprId id, const ExprData& n, Sequence& seq) const {
    if (sugar_) {
      const std::vector<ExprId> rest = factors_without_minus_one(id, pool_);
      // Every -1 is removed from rest, so the difference in size counts them. Two of them, or a
      // product with nothing else in it, fall through to the plain form.
      const std::size_t minus_ones = n.args().size() - rest.size();
      if (minus_ones == 1 && rest.size() == 1) {
        seq.lit("(-").node(rest[0]).lit(")");
        return;
      }
      if (minus_ones == 1 && rest.size() > 1) {
        seq.lit("(-(").joined(rest, " * ").lit("))");
        return;
      }
    }
    seq.lit("(").joined(n.args(), " * ").lit(")");
  }

  void pow_pieces(const ExprData& n, Sequence& seq) const {
    // Opens a parenthesis around the base that each branch below must close in its own literal.
    seq.lit("(").node(n.base());
    const ExprData& e = pool_.node(n.exp());
    if (e.kind() == Kind::Integer) {
      const Integer& k = e.integer();
      // No upper limit here: unlike an integer term, a natural exponent is written in full at any
      // size.
      if (k.sign() >= 0) {
        seq.lit(") ^ " + nat_exponent(k));
        return;
      }
      if (k.fits_i64()) {
        const int64_t v = k.to_i64();
        if (v == -1) {
          seq.lit(")" + std::string(kInverse));
          return;
        }
        // -v for v = -2^63 is 2^63, which an unsigned value holds.
        const uint64_t m = uint64_t{0} - static_cast<uint64_t>(v);
        // ℕ has no negative values, so the sign moves into the inverse: x^-3 becomes ((x : ℝ))⁻¹ ^
        // (3 : ℕ).
        seq.lit(")" + std::string(kInverse) + " ^ (" + std::to_string(m) + " : \xE2\x84\x95)");
        return;
      }
    }
    // Reached by exponents that are not integers, written as real terms, and by integers below
    // -2^63, which integer_text then turns into sorry.
    seq.lit(") ^ ").node(n.exp());
  }

  void func_pieces(const ExprData& n, Sequence& seq) const {
    // The fallback writes the function under its own name with a parenthesised list: f of x and y
    // gives f ((x : ℝ), (y : ℝ)). An unreadable name replaces the whole application, arguments
    // included, by one placeholder.
    const auto generic = [&] {
      auto name = identifier(n.name());
      if (!name) {
        seq.lit(std::string(kSorry));
        return;
      }
      seq.lit(*name + " (").joined(n.args(), ", ").lit(")");
    };
    const primitive::BuiltinArity arity = primitive::builtin_arity(n.name());
    // A known name with a wrong argument count is treated as an ordinary function. The table path
    // below writes only the first argument and would silently drop the others.
    if (arity.known && !arity.admits(n.args().size())) return generic();
    // Maps pool names to Mathlib's, which differ in more than the prefix for atan (arctan) and
    // asin (arcsin). Names missing from the table go through the fallback.
    static const std::unordered_map<std::string_view, std::string_view> kRealFunctions = {
        {"sin", "Real.sin"},   {"cos", "Real.cos"},       {"tan", "Real.tan"},     {"exp", "Real.exp"},
        {"log", "Real.log"},   {"sqrt", "Real.sqrt"},     {"sinh", "Real.sinh"},   {"cosh", "Real.cosh"},
        {"tanh", "Real.tanh"}, {"atan", "Real.arctan"},   {"asin", "Real.arcsin"}, {"gamma", "Real.Gamma"},
    };
    // The emptiness test guards the access to the first argument for names whose arity is not
    // known.
    if (auto it = kRealFunctions.find(n.name()); it != kRealFunctions.end() && !n.args().empty()) {
      seq.lit(std::string(it->second) + " (").node(n.args()[0]).lit(")");
      return;
    }
    generic();
  }

  // Held by reference, so the pool must outlive the renderer; expr_to_lean keeps one only for a
  // single call.
  const ExprPool& pool_;
  bool sugar_;
};

// Whether every node reached through Add and Mul operands passes `leaf`,
// or the budget's stop of the search.
template <class Leaf>
std::expected<bool, budget::BudgetError> all_through_sums_and_products(ExprId e, const ExprPool& pool, Leaf&& leaf) {
  // Serves twice: it tells the search where to descend, and it exempts sums and products
  // themselves from the leaf test.
  const auto sum_or_product = [](ExprId, const ExprData& n) { return n.kind() == Kind::Add || n.kind() == Kind::Mul; };
  const walk::SearchOutcome r = walk::find_node(
      e, pool, [&](ExprId id, const ExprData& n) { return !sum_or_product(id, n) && !leaf(id, n); }, sum_or_product);
  if (const budget::BudgetError* stop = r.stop()) return std::unexpected(*stop);
  // The search looks for a counterexample, a node that is neither sum nor product and fails the
  // leaf test. Finding none means that all passed.
  return r == walk::Search::kAbsent;
}

}  // namespace

std::string expr_to_lean(ExprId e, const ExprPool& pool, bool negation_sugar) {
  return Renderer(pool, negation_sugar).run(e);
}

std::string symbol_term(ExprId symbol, const ExprPool& pool) {
  const ExprData& n = pool.node(symbol);
  // The kind is checked first because symbol_text reads properties that belong to symbols, such as
  // the domain and the commutative flag.
  if (n.kind() != Kind::Symbol) return std::string(kSorry);
  return symbol_text(n);
}

std::string_view obstacle_word(Obstacle o) noexcept {
  switch (o) {
    case Obstacle::ComplexOnly: return "complex_only";
    case Obstacle::NonCommutative: return "non_commutative";
    case Obstacle::NonFinite: return "non_finite";
    case Obstacle::Name: return "unreadable_name";
    case Obstacle::Term: return "no_lean_term";
  }
  return "no_lean_term";
}

// Works in two stages: a walk over the nodes names a specific obstacle, and only if it finds none
// is the term rendered to catch what the walk does not look at.
std::expected<std::optional<Obstacle>, budget::BudgetError> reading_obstacle(ExprId e, const ExprPool& pool) {
  std::optional<Obstacle> best;
  const auto note = [&](Obstacle o) {
    // Keeps the smallest enumerator, so the declaration order of Obstacle is the order of
    // preference. An infinity symbol met first gives way to a complex symbol met later; reordering
    // the enum would change the reported word.
    if (!best || o < *best) best = o;
  };
  const walk::WalkedOutcome walked = walk::for_each_node(e, pool, [&](ExprId, const ExprData& n) {
    if (n.kind() == Kind::Symbol) {
      if (auto o = symbol_obstacle(n)) note(*o);
    } else if (n.kind() == Kind::Float) {
      if (n.flt().is_nan() || n.flt().is_inf()) note(Obstacle::NonFinite);
    } else if (n.kind() == Kind::Func && !readable_name(n.name())) {
      note(Obstacle::Name);
    }
  });
  // A walk cut short has not seen every node: its obstacles are not the
  // expression's.
  if (const budget::BudgetError* stop = walked.stop()) return std::unexpected(*stop);
  if (best) return best;
  // Catches unsupported node kinds, numbers outside the 64-bit range and text over the cap. This
  // costs a full rendering, bounded by kMaxTermBytes.
  if (expr_to_lean(e, pool).find(kSorry) != std::string::npos) return Obstacle::Term;
  return std::nullopt;
}

// Gives the bare identifier without the real ascription, as lemma terms such as hasDerivAt_id' x
// take it. Only the name is consulted, not the domain or the commutative flag.
std::string var_name(ExprId v, const ExprPool& pool) {
  const ExprData& n = pool.node(v);
  if (n.kind() != Kind::Symbol) return "x";
  return identifier(n.name()).value_or(std::string(kSorry));
}

std::expected<bool, budget::BudgetError> is_certifiable_fragment(ExprId e, const ExprPool& pool, ExprId v,
                                                                 bool extended) {
  // The lambda sees only nodes that are neither sums nor products. With x as v, 3*x^2 + sin(x)
  // passes, while x^-1, (x + 1)^2 and sin(2*x) fail.
  return all_through_sums_and_products(e, pool, [&](ExprId, const ExprData& n) {
    switch (n.kind()) {
      // Any symbol passes, not just v.
      case Kind::Symbol:
      case Kind::Integer:
      case Kind::Rational:
      case Kind::Float: return true;
      case Kind::Pow: {
        if (n.base() != v) return false;
        const ExprData& k = pool.node(n.exp());
        return k.kind() == Kind::Integer && k.integer().sign() >= 0 && k.integer().fits_i64();
      }
      case Kind::Func: {
        if (n.args().size() != 1 || n.args()[0] != v) return false;
        const std::string_view f = n.name();
        if (f == "sin" || f == "cos" || f == "exp" || f == "sinh" || f == "cosh") return true;
        // Unlike the functions above, sqrt and log are not differentiable on the whole real line,
        // so they pass only on request.
        return extended && (f == "sqrt" || f == "log");
      }
      default: return false;
    }
  });
}

std::expected<bool, budget::BudgetError> contains_infinity(ExprId e, const ExprPool& pool) {
  // An operand of a sum, product, power or function, at any depth; `e`
  // itself is not compared.
  const walk::SearchOutcome r = walk::find_node(
      e, pool,
      [&](ExprId id, const ExprData& n) {
        // A symbol that merely shares the name but has another domain, or does not commute, is not
        // taken for infinity.
        return id != e && is_infinity_symbol(n) && n.domain() == Domain::Positive && n.symbol_commutative();
      },
      walk::ArithmeticChildren{});
  if (const budget::BudgetError* stop = r.stop()) return std::unexpected(*stop);
  return r == walk::Search::kFound;
}

// --- shape tests -----------------------------------------------------------------

bool is_number(ExprId e, const ExprPool& pool) {
  // Float nodes do not count, so 2.0 * x matches none of the rules that ask for a number.
  const Kind k = pool.kind(e);
  return k == Kind::Integer || k == Kind::Rational;
}

bool is_number_one(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() == Kind::Integer) return n.integer().is_one();
  // Both parts are compared with 1, so the Rational 1/1 is accepted as well as the Integer 1.
  if (n.kind() == Kind::Rational) return mpz_cmp_ui(n.rational().num_ptr(), 1) == 0 && mpz_cmp_ui(n.rational().den_ptr(), 1) == 0;
  return false;
}

bool is_number_zero(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() == Kind::Integer) return n.integer().is_zero();
  if (n.kind() == Kind::Rational) return n.rational().is_zero();
  return false;
}

bool is_positive_number(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() == Kind::Integer) return n.integer().sign() > 0;
  if (n.kind() == Kind::Rational) return n.rational().sign() > 0;
  return false;
}

// An empty optional equals no value, so a node without a small integer value gives false for any
// argument. is_square_of relies on the same comparison.
bool is_integer(ExprId e, const ExprPool& pool, int64_t value) { return build::small_integer(e, pool) == value; }

bool is_application_to(ExprId e, const ExprPool& pool, ExprId v) {
  const ExprData& n = pool.node(e);
  return n.kind() == Kind::Func && n.args().size() == 1 && n.args()[0] == v;
}

std::vector<ExprId> product_factors(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() == Kind::Mul) return {n.args().begin(), n.args().end()};
  return {e};
}

std::optional<std::vector<ExprId>> mul_operands(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() != Kind::Mul) return std::nullopt;
  return std::vector<ExprId>(n.args().begin(), n.args().end());
}

// A node that is no product counts as its own single factor: x gives [x], and the lone Integer -1
// gives an empty list.
std::vector<ExprId> factors_without_minus_one(ExprId e, const ExprPool& pool) {
  std::vector<ExprId> out;
  for (ExprId f : product_factors(e, pool))
    if (!is_minus_one(pool.node(f))) out.push_back(f);
  return out;
}

std::optional<ExprId> reciprocal_base(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() == Kind::Pow && is_integer(n.exp(), pool, -1)) return n.base();
  return std::nullopt;
}

std::optional<ExprId> double_reciprocal_base(ExprId e, const ExprPool& pool) {
  auto inner = reciprocal_base(e, pool);
  if (!inner) return std::nullopt;
  return reciprocal_base(*inner, pool);
}

std::optional<std::pair<ExprId, int64_t>> integer_power_parts(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() != Kind::Pow) return std::nullopt;
  auto k = build::small_integer(n.exp(), pool);
  if (!k) return std::nullopt;
  return std::pair{n.base(), *k};
}

// The exponent 1 for everything else lets callers compare bases uniformly: x gives (x, 1) and x^2
// gives (x, 2).
std::pair<ExprId, int64_t> as_power(ExprId e, const ExprPool& pool) {
  return integer_power_parts(e, pool).value_or(std::pair{e, int64_t{1}});
}

// The bare variable is not a Pow node and gives nothing, so callers that accept v itself must test
// for it separately, as derivative_shape does.
std::optional<int64_t> var_power(ExprId e, const ExprPool& pool, ExprId v) {
  auto p = integer_power_parts(e, pool);
  if (!p || p->first != v) return std::nullopt;
  return p->second;
}

std::optional<int64_t> negative_power_of(ExprId e, const ExprPool& pool, ExprId v) {
  auto k = var_power(e, pool, v);
  if (!k || *k >= 0) return std::nullopt;
  return k;
}

bool is_square_of(ExprId e, ExprId v, const ExprPool& pool) { return var_power(e, pool, v) == 2; }

std::optional<ExprId> linear_coefficient(ExprId e, ExprPool& pool, ExprId v) {
  // The nested sums of an affine term are short; the loop follows them
  // without recursion.
  ExprId cur = e;
  // Each round moves to an operand of the current node, so the loop ends. For 2*x + 3 the first
  // round strips the 3 and the second returns the node 2.
  for (;;) {
    const ExprData& n = pool.node(cur);
    if (n.kind() == Kind::Mul && n.args().size() == 2) {
      const ExprId a = n.args()[0], b = n.args()[1];
      if (a == v && is_number(b, pool)) return b;
      if (b == v && is_number(a, pool)) return a;
      return std::nullopt;
    }
    if (n.kind() == Kind::Add && n.args().size() == 2) {
      const ExprId a = n.args()[0], b = n.args()[1];
      ExprId other;
      // If both terms are numbers, the next round meets a number node and returns nothing.
      if (is_number(a, pool)) other = b;
      else if (is_number(b, pool)) other = a;
      else return std::nullopt;
      // The slope 1 need not occur as a node in the expression, which is why the pool is taken as
      // mutable.
      if (other == v) return pool.integer_i64(1);
      cur = other;
      continue;
    }
    return std::nullopt;
  }
}

std::optional<NumberSplit> split_number_factor(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() != Kind::Mul || n.args().size() != 2) return std::nullopt;
  const ExprId a = n.args()[0], b = n.args()[1];
  if (is_number(a, pool)) return NumberSplit{a, b, true};
  if (is_number(b, pool)) return NumberSplit{b, a, false};
  return std::nullopt;
}

// A number outside the 64-bit range still gives a value, the placeholder, and not an empty
// optional.
std::optional<std::string> number_text(ExprId e, const ExprPool& pool) {
  if (!is_number(e, pool)) return std::nullopt;
  return expr_to_lean(e, pool, false);
}

std::optional<std::pair<std::string, std::string>> function_of_symbol(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.kind() != Kind::Func || n.args().size() != 1) return std::nullopt;
  const ExprData& a = pool.node(n.args()[0]);
  if (a.kind() != Kind::Symbol) return std::nullopt;
  // Both names are the raw pool names, not passed through identifier(), and are copied into
  // strings of their own.
  return std::pair{std::string(n.name()), std::string(a.name())};
}

// The two matching orders are kept apart because their texts differ: (1 + x^2)^-1 gives 1 and (x^2
// + 1)^-1 gives 0. The value 2 means no match.
int classify_reciprocal(ExprId e, const ExprPool& pool, ExprId v) {
  auto base = reciprocal_base(e, pool);
  if (!base) return 2;
  const ExprData& s = pool.node(*base);
  if (s.kind() != Kind::Add || s.args().size() != 2) return 2;
  const ExprId a = s.args()[0], b = s.args()[1];
  if (is_number_one(a, pool) && is_square_of(b, v, pool)) return 1;
  if (is_square_of(a, v, pool) && is_number_one(b, pool)) return 0;
  return 2;
}

// The variable is tested first because var_power does not match it. sin(3*x^2) gets code 5, but
// sin(x^2) gets nothing, since inner_derivative_term has no rule for a bare power. Code 5 depends
// on the argument alone, so log(2*x) gets it too.
std::optional<DerivativeShape> derivative_shape(ExprId e, const ExprPool& pool, ExprId v) {
  if (e == v) return DerivativeShape{3, 1};
  const ExprData& n = pool.node(e);
  if (n.kind() == Kind::Func && n.args().size() == 1) {
    if (n.args()[0] == v) {
      if (n.name() == "sin") return DerivativeShape{1};
      if (n.name() == "cos") return DerivativeShape{0};
      if (n.name() == "exp") return DerivativeShape{2};
      return std::nullopt;
    }
    // The chain rule: a function of an inner argument whose HasDerivAt term
    // is known.
    if (inner_derivative_term(n.args()[0], pool, v)) return DerivativeShape{5};
    return std::nullopt;
  }
  // An explicit x^1 gives the same shape as x; zero and negative exponents give nothing.
  if (auto k = var_power(e, pool, v); k && *k >= 1) return DerivativeShape{3, *k};
  return std::nullopt;
}

// --- HasDerivAt terms -----------------------------------------------------------------

std::optional<std::string> pow_deriv_lemma(ExprId e, const ExprPool& pool, ExprId v, std::string_view name) {
  auto k = var_power(e, pool, v);
  // Exponents 0 and 1 are refused along with negative ones; x^3 gives hasDerivAt_pow 3 x.
  if (!k || *k <= 1) return std::nullopt;
  return "hasDerivAt_pow " + std::to_string(*k) + " " + std::string(name);
}

std::optional<std::string> identity_factor_proof(ExprId a, ExprId b, const ExprPool& pool, ExprId v,
                                                 std::string_view name) {
  const std::string id = "(hasDerivAt_id' " + std::string(name) + ")";
  // mul_const speaks of f * c and const_mul of c * f, so the lemma has to follow the stored order
  // of the factors: x * 3 takes the first, 3 * x the second.
  if (a == v && is_number(b, pool)) return id + ".mul_const " + expr_to_lean(b, pool);
  if (b == v && is_number(a, pool)) return id + ".const_mul " + expr_to_lean(a, pool);
  return std::nullopt;
}

// The identity rule covers v times a number, which pow_deriv_lemma would refuse. For 3 * x^2 the
// result is (hasDerivAt_pow 2 x).const_mul (3 : ℝ).
std::optional<std::string> constant_multiple_proof(ExprId a, ExprId b, const ExprPool& pool, ExprId v,
                                                   std::string_view name) {
  if (auto p = identity_factor_proof(a, b, pool, v, name)) return p;
  if (is_number(b, pool)) {
    if (auto p = pow_deriv_lemma(a, pool, v, name)) return "(" + *p + ").mul_const " + expr_to_lean(b, pool);
  }
  if (is_number(a, pool)) {
    if (auto q = pow_deriv_lemma(b, pool, v, name)) return "(" + *q + ").const_mul " + expr_to_lean(a, pool);
  }
  return std::nullopt;
}

// These three lemmas need only the point as argument. A function such as log would also need a
// proof that the point is not zero, which the callers do not supply.
std::optional<std::string> elementary_lemma(std::string_view f) {
  if (f == "sin") return "Real.hasDerivAt_sin";
  if (f == "cos") return "Real.hasDerivAt_cos";
  if (f == "exp") return "Real.hasDerivAt_exp";
  return std::nullopt;
}

// sin(x) + 3*x^2 gives (Real.hasDerivAt_sin x).add ((hasDerivAt_pow 2 x).const_mul (3 : ℝ)). A
// bare x or x^2 has no rule here, not even as a summand, so sin(x) + x^2 gives nothing.
std::optional<std::string> deriv_lemma_for(ExprId e, const ExprPool& pool, ExprId v, std::string_view name) {
  const ExprData& n = pool.node(e);
  if (n.kind() == Kind::Add && n.args().size() == 2) {
    // The sum rule: HasDerivAt.add of the two terms' lemmas.
    auto a = deriv_lemma_for(n.args()[0], pool, v, name);
    // The second term is tried only if the first succeeded, so the single test of b below covers
    // both failures.
    auto b = a ? deriv_lemma_for(n.args()[1], pool, v, name) : std::nullopt;
    if (!b) return std::nullopt;
    return "(" + *a + ").add (" + *b + ")";
  }
  if (n.kind() == Kind::Mul && n.args().size() == 2)
    return constant_multiple_proof(n.args()[0], n.args()[1], pool, v, name);
  if (is_application_to(e, pool, v)) {
    if (auto l = elementary_lemma(n.name())) return *l + " " + std::string(name);
  }
  return std::nullopt;
}

std::optional<std::string> scaled_identity_term(ExprId u, const ExprPool& pool, ExprId v) {
  const ExprData& n = pool.node(u);
  if (n.kind() != Kind::Mul || n.args().size() != 2) return std::nullopt;
  return identity_factor_proof(n.args()[0], n.args()[1], pool, v, var_name(v, pool));
}

// 2*x + 1 gives ((hasDerivAt_id' x).const_mul (2 : ℝ)).add_const (1 : ℝ).
std::optional<std::string> shifted_affine_term(ExprId u, const ExprPool& pool, ExprId v) {
  const ExprData& n = pool.node(u);
  if (n.kind() != Kind::Add || n.args().size() != 2) return std::nullopt;
  // The other summand must be v or v times a number; a power such as x^2 or a nested sum is
  // refused.
  const auto base_term = [&](ExprId t) -> std::optional<std::string> {
    if (t == v) return "hasDerivAt_id' " + var_name(v, pool);
    return scaled_identity_term(t, pool, v);
  };
  const ExprId a = n.args()[0], b = n.args()[1];
  if (is_number(b, pool)) {
    if (auto t = base_term(a)) return "(" + *t + ").add_const " + expr_to_lean(b, pool);
  }
  if (is_number(a, pool)) {
    if (auto t = base_term(b)) return "(" + *t + ").const_add " + expr_to_lean(a, pool);
  }
  return std::nullopt;
}

// Accepts only arguments of degree one. Unlike inner_derivative_term, it has a rule for v itself
// and none for scaled powers or functions.
std::optional<std::string> affine_derivative_term(ExprId u, const ExprPool& pool, ExprId v) {
  if (u == v) return "hasDerivAt_id' " + var_name(v, pool);
  const Kind k = pool.kind(u);
  if (k == Kind::Mul) return scaled_identity_term(u, pool, v);
  if (k == Kind::Add) return shifted_affine_term(u, pool, v);
  return std::nullopt;
}

// Applies the rules of constant_multiple_proof in the same order, with the name taken from
// var_name. A change to one has to be repeated in the other if their texts are to agree.
std::optional<std::string> scaled_product_term(ExprId first, ExprId second, const ExprPool& pool, ExprId v) {
  const std::string x = var_name(v, pool);
  if (auto t = identity_factor_proof(first, second, pool, v, x)) return t;
  if (is_number(second, pool)) {
    if (auto t = pow_deriv_lemma(first, pool, v, x)) return "(" + *t + ").mul_const " + expr_to_lean(second, pool);
  }
  if (is_number(first, pool)) {
    if (auto t = pow_deriv_lemma(second, pool, v, x)) return "(" + *t + ").const_mul " + expr_to_lean(first, pool);
  }
  return std::nullopt;
}

// There is no case for v itself, because derivative_shape handles f(v) before asking. Sums go
// through the affine rule only, so 3*x^2 is accepted while x^2 + 1 is not.
std::optional<std::string> inner_derivative_term(ExprId u, const ExprPool& pool, ExprId v) {
  const ExprData& n = pool.node(u);
  if (n.kind() == Kind::Add && n.args().size() == 2) return shifted_affine_term(u, pool, v);
  if (n.kind() == Kind::Mul && n.args().size() == 2) return scaled_product_term(n.args()[0], n.args()[1], pool, v);
  if (is_application_to(u, pool, v)) {
    if (auto l = elementary_lemma(n.name())) return *l + " " + var_name(v, pool);
  }
  return std::nullopt;
}

// --- text closures ----------------------------------------------------------------------

TextAt sine_text() {
  // The parentheses keep a compound point text such as a + 1 together as one argument; the other
  // closures do the same.
  return [](std::string_view s) { return "Real.sin (" + std::string(s) + ")"; };
}
TextAt exponential_text() {
  return [](std::string_view s) { return "Real.exp (" + std::string(s) + ")"; };
}
TextAt arctan_text() {
  return [](std::string_view s) { return "Real.arctan (" + std::string(s) + ")"; };
}
// The leading minus is not wrapped here; sum_text and the product closures put parentheses around
// what they embed.
TextAt negated_cosine_text() {
  return [](std::string_view s) { return "-Real.cos (" + std::string(s) + ")"; };
}
// n is the exponent already raised by integration: for x^2 it is 3, and the text at x is (x) ^ (3
// : ℕ) / (3).
TextAt power_over_text(int64_t n) {
  return [n](std::string_view s) {
    const std::string k = std::to_string(n);
    return "(" + std::string(s) + ") ^ (" + k + " : \xE2\x84\x95) / (" + k + ")";
  };
}
// Both parts are moved into the closure, which owns them and can outlive the caller's copies.
TextAt product_text_first(std::string t, TextAt g) {
  return [t = std::move(t), g = std::move(g)](std::string_view s) { return "(" + t + ") * (" + g(s) + ")"; };
}
TextAt product_text_last(std::string t, TextAt g) {
  return [t = std::move(t), g = std::move(g)](std::string_view s) { return "(" + g(s) + ") * (" + t + ")"; };
}
TextAt sum_text(TextAt f, TextAt g) {
  return [f = std::move(f), g = std::move(g)](std::string_view s) { return "(" + f(s) + ") + (" + g(s) + ")"; };
}
// With b "(2 : ℝ) * (x : ℝ)", w "x" and s "a", the body becomes (2 : ℝ) * (a). The match is on
// exact text, so b must spell the variable with the ascription that symbol_text writes.
TextAt renaming_text(std::string b, std::string w, std::string f, std::string d, bool bare) {
  return [b = std::move(b), w = std::move(w), f = std::move(f), d = std::move(d), bare](std::string_view s) {
    // Works on a copy, since the closure may be called for several points and must keep b
    // unchanged.
    std::string body = b;
    if (s != w) {
      const std::string from = "(" + w + std::string(kReal);
      const std::string to = "(" + std::string(s) + ")";
      std::string out;
      std::size_t pos = 0;
      // The search resumes after the matched text and the result grows in a separate string, so
      // inserted text is never scanned again, even if s itself contains the pattern.
      for (std::size_t at; (at = body.find(from, pos)) != std::string::npos; pos = at + from.size())
        out.append(body, pos, at - pos).append(to);
      // Appends what follows the last match, or the whole body if there was none.
      out.append(body, pos, std::string::npos);
      body = std::move(out);
    }
    // d is not used in this form.
    if (bare) return f + " (" + body + ")";
    return "(" + f + " (" + body + ")) / (" + d + ")";
  };
}

}  // namespace tessaryn::lean
