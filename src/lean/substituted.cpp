/*
 * Builds Lean 4 text for terms and for one complete theorem. The term writers run post-order over
 * the expression DAG through a shared walk, so a subterm used many times is written once and its
 * text copied into each parent. Their answers have three outcomes to keep apart: a text, no text,
 * and a budget stop as the error. The theorem writer takes finished term texts and joins them with
 * tactic lines chosen by the shape of the range, answering with an empty string when it has no
 * proof for that shape.
 */
#include "lean/substituted.h"

#include <vector>

#include "kernel/id_hash.h"
#include "kernel/walk.h"
#include "lean/render.h"
#include "lean/walkers.h"

namespace tessaryn::lean {

namespace {

using Text = std::optional<std::string>;

// The term walks of this file: post-order with a memo over the DAG.
// `Node` computes one node's text from its children's (already in the
// memo), or answers the stop of a walk of its own; `children` names the
// children it needs first. A node without a text keeps nothing in its memo
// entry and the walk goes on; a budget stop of the walk or of a node ends
// it as the error.
template <class Children, class Node>
CheckedTerm memo_walk(ExprId root, const ExprPool& pool, Children&& children, Node&& node) {
  // Adapts the out-parameter style of `children` to the returned list that post_order_compute
  // takes. The list must name each child that `node` later looks up in the memo.
  const auto kids = [&](ExprId id, const ExprData& n) {
    std::vector<ExprId> out;
    children(id, n, out);
    return out;
  };
  std::optional<budget::BudgetError> node_stop;
  // Two layers of optional carry the outcome: an empty outer one ends the walk, while an engaged
  // outer one holding an empty Text records "no text" for this node and lets the walk continue.
  const auto text = [&](ExprId id, const ExprData& n, const walk::NodeMemo<Text>& memo) -> std::optional<Text> {
    CheckedTerm t = node(id, n, memo);
    if (!t) {
      // No value ends the walk at once.
      node_stop = std::move(t.error());
      return std::nullopt;
    }
    // An oversized text is dropped to "no text" rather than reported as an error. Parents that
    // need it then have no text either, which bounds the copying in a DAG whose written form grows
    // much faster than its node count.
    if (*t && (*t)->size() > kMaxTermBytes) t->reset();
    // The in_place tag engages the outer optional even when the inner one is empty, so a node
    // without a text is not taken for a stop.
    return std::optional<Text>(std::in_place, std::move(*t));
  };
  const walk::Computed<Text> r = walk::post_order_compute<Text>(root, pool, text, kids);
  if (!r) return std::unexpected(r.error().refusal);
  // Checked before the value is read: a node's stop also leaves the walk without a value, and the
  // next line would turn that into a plain "no text".
  if (node_stop) return std::unexpected(std::move(*node_stop));
  return r->value_or(std::nullopt);
}

// Numerator and denominator must each fit a signed long; otherwise there is no text. 3/4 gives "(3
// / 4 : ℝ)", with the type inside the parentheses so that the division is the real one and not the
// truncating one of ℕ.
std::optional<std::string> fitting_rational(const Rational& q) {
  if (!mpz_fits_slong_p(q.num_ptr()) || !mpz_fits_slong_p(q.den_ptr())) return std::nullopt;
  return "(" + q.num().to_string() + " / " + q.den().to_string() + std::string(kReal);
}

}  // namespace

// The root v is refused here, so callers that accept a bare variable test for it first, as the Pow
// case of real_term_with does. With t = "k", a sum of v and 1 becomes "(k + 1)" when its arguments
// come in that order.
CheckedTerm nat_term_with(ExprId e, ExprId v, std::string_view t, const ExprPool& pool) {
  if (e == v || pool.depth(e) > kMaxExprDepth) return std::nullopt;
  return memo_walk(
      e, pool,
      [&](ExprId, const ExprData& n, std::vector<ExprId>& kids) {
        // v is left out because its text is t and needs no memo entry. Other kinds name no
        // children, so nothing below them is walked.
        if (n.kind() == Kind::Add || n.kind() == Kind::Mul)
          for (ExprId c : n.args())
            if (c != v) kids.push_back(c);
      },
      [&](ExprId, const ExprData& n, auto& memo) -> Text {
        switch (n.kind()) {
          case Kind::Integer:
            // ℕ has no negative numbers, so an exponent with an added -1 gets no text instead of a
            // subtraction that would truncate at 0.
            if (!n.integer().fits_i64() || n.integer().sign() < 0) return std::nullopt;
            return n.integer().to_string();
          case Kind::Add:
          case Kind::Mul: {
            std::string out = "(";
            const std::string_view sep = n.kind() == Kind::Add ? " + " : " * ";
            for (std::size_t i = 0; i < n.args().size(); ++i) {
              const ExprId c = n.args()[i];
              if (i > 0) out += sep;
              if (c == v) {
                out += t;
                continue;
              }
              // One child without a text leaves the whole sum or product without one; nothing
              // partial is returned.
              const Text& ct = memo.at(c);
              if (!ct) return std::nullopt;
              out += *ct;
            }
            return out + ")";
          }
          default: return std::nullopt;
        }
      });
}

CheckedTerm real_term_with(ExprId e, ExprId v, std::string_view t, const ExprPool& pool) {
  // The texts are built from their children's, so a chain far deeper than
  // any sum's terms would cost the square of its depth.
  if (pool.depth(e) > kMaxExprDepth) return std::nullopt;
  // v as an operand is the cast "(t : ℝ)", while v as an exponent is written as bare t, which
  // keeps the power a natural-number one.
  const std::string var = "(" + std::string(t) + std::string(kReal);
  return memo_walk(
      e, pool,
      [&](ExprId, const ExprData& n, std::vector<ExprId>& kids) {
        switch (n.kind()) {
          case Kind::Add:
          case Kind::Mul:
            for (ExprId c : n.args())
              if (c != v) kids.push_back(c);
            break;
          case Kind::Pow:
            if (n.base() != v) kids.push_back(n.base());
            // The exponent's real term is needed only for rule 5, and its
            // walk is cheap; it is computed for every exponent not equal to v.
            if (n.exp() != v) kids.push_back(n.exp());
            break;
          default: break;
        }
      },
      [&](ExprId, const ExprData& n, auto& memo) -> CheckedTerm {
        // v was skipped as a child and has no memo entry, so its text must be answered before the
        // lookup.
        const auto operand = [&](ExprId c) -> Text { return c == v ? Text(var) : memo.at(c); };
        switch (n.kind()) {
          case Kind::Integer:
            if (!n.integer().fits_i64()) return std::nullopt;
            return "(" + n.integer().to_string() + std::string(kReal);
          case Kind::Rational: return fitting_rational(n.rational());
          case Kind::Add:
          case Kind::Mul: {
            std::string out = "(";
            const std::string_view sep = n.kind() == Kind::Add ? " + " : " * ";
            for (std::size_t i = 0; i < n.args().size(); ++i) {
              Text ct = operand(n.args()[i]);
              if (!ct) return std::nullopt;
              if (i > 0) out += sep;
              out += *ct;
            }
            return out + ")";
          }
          case Kind::Pow: {
            // The base is settled first: without its text no form of exponent can help. The extra
            // parentheses below make the whole base the operand of ^ and of the inverse, so 2 to
            // the v reads "((2 : ℝ)) ^ t".
            Text b = operand(n.base());
            if (!b) return std::nullopt;
            const std::string base = "(" + *b + ")";
            // Must precede the nat_term_with branch, which answers nothing when the exponent is v
            // itself.
            if (n.exp() == v) return base + " ^ " + std::string(t);
            if (pool.contains_free(n.exp(), v)) {
              // This is a second walk inside the current node. Its budget stop is passed up as an
              // error, which memo_walk keeps as the node's stop, and an exponent that mentions v
              // without a natural-number term leaves the power without a text.
              const CheckedTerm k = nat_term_with(n.exp(), v, t, pool);
              if (!k) return std::unexpected(k.error());
              if (!*k) return std::nullopt;
              return base + " ^ " + **k;
            }
            const ExprData& k = pool.node(n.exp());
            if (k.kind() == Kind::Integer) {
              if (k.integer().sign() >= 0) return base + " ^ (" + k.integer().to_string() + std::string(kNat);
              if (k.integer().fits_i64()) {
                // Negating in unsigned arithmetic keeps -2^63 defined: it gives
                // 9223372036854775808, which int64_t cannot hold. An exponent of -3 gives m = 3
                // and the text "(B)⁻¹ ^ (3 : ℕ)".
                const uint64_t m = uint64_t{0} - static_cast<uint64_t>(k.integer().to_i64());
                if (m == 1) return base + std::string(kInverse);
                return base + std::string(kInverse) + " ^ (" + std::to_string(m) + std::string(kNat);
              }
            }
            // Reached by non-Integer exponents free of v, such as 1/2 giving "(B) ^ (1 / 2 : ℝ)".
            // Integers below -2^63 arrive here too and end without a text, because the Integer
            // case above refused them.
            Text x = operand(n.exp());
            if (!x) return std::nullopt;
            return base + " ^ " + *x;
          }
          default: return std::nullopt;
        }
      });
}

CheckedTerm real_term_or_variable(ExprId e, ExprId v, std::string_view t, const ExprPool& pool) {
  if (e == v) return "(" + std::string(t) + std::string(kReal);
  return real_term_with(e, v, t, pool);
}

// `e` decides between the fixed forms and the general one, but the general text is rendered from
// `term`, so the two must stand for the same value.
std::string real_zero_one_or_term(ExprId e, ExprId term, const ExprPool& pool) {
  if (is_integer(e, pool, 0)) return "(0" + std::string(kReal);
  if (is_integer(e, pool, 1)) return "(1" + std::string(kReal);
  return expr_to_lean(term, pool, false);
}

std::string successor_text(const SumBound& bound) {
  if (const int64_t* n = std::get_if<int64_t>(&bound)) {
    // Adding 1 to INT64_MAX would overflow, so its successor is given as a literal. Other numbers
    // are computed: 41 gives "42", and the name n gives "(n + 1)".
    if (*n == INT64_MAX) return "9223372036854775808";
    return std::to_string(*n + 1);
  }
  return "(" + std::get<std::string>(bound) + " + 1)";
}

// Lean wants imports ahead of everything else, so this text has to come first in a file. The open
// line lets the proofs write Icc, range and sum_congr without their namespace.
std::string_view finset_header() {
  return "import Mathlib.Tactic\n"
         "import Mathlib.Algebra.BigOperators.Intervals\n"
         "import Mathlib.Algebra.BigOperators.Group.Finset\n"
         "\n"
         "open Finset\n"
         "\n";
}

namespace {

std::string bound_text(const SumBound& b) {
  if (const int64_t* n = std::get_if<int64_t>(&b)) return std::to_string(*n);
  return std::get<std::string>(b);
}

// Names the theorem binds itself; a symbolic upper bound of one of these
// names would be captured by them.
bool is_theorem_local(std::string_view name) {
  for (std::string_view local :
       {"G", "k", "t", "i", "hk", "hk0", "h\xCE\x94", "htel"})  // hΔ
    if (name == local) return true;
  return false;
}

}  // namespace

std::string telescoping_sum_theorem(std::string_view g, std::string_view f, std::string_view c,
                                    std::string_view index, const SumBound& lo, const SumBound& hi, bool in_range,
                                    bool pow_succ) {
  const int64_t* lo_n = std::get_if<int64_t>(&lo);
  const int64_t* hi_n = std::get_if<int64_t>(&hi);
  // A symbolic hi becomes a parameter of the example, and a clash with a name bound inside the
  // proof would change its meaning, so such a name gets no theorem.
  if (!hi_n && is_theorem_local(std::get<std::string>(hi))) return {};
  const std::string hi_t = bound_text(hi);
  const std::string lo_t = bound_text(lo);
  const std::string succ = successor_text(hi);

  // The telescoping step; without a proof of it the file proves nothing.
  std::string htel;
  // Rewriting Icc 0 hi as Ico 0 (hi + 1) gives a plain range, to which sum_range_sub applies
  // directly: hi = 5 sums over range 6 and yields G 6 - G 0.
  if (lo_n && *lo_n == 0) {
    htel = "    rw [\xE2\x86\x90 Nat.Ico_succ_right, Nat.Ico_zero_eq_range]\n"  // ←
           "    exact sum_range_sub G (" + succ + ")\n";
  } else if (lo_n && *lo_n == 1) {
    // The range is shifted to start at 0, so G is shifted to match: hi terms of G (i + 1)
    // telescope to G (hi + 1) - G 1.
    htel = "    rw [\xE2\x86\x90 Nat.Ico_succ_right, sum_Ico_eq_sum_range]\n"
           "    try simp only [Nat.succ_sub_one]\n"
           "    convert sum_range_sub (fun i => G (i + 1)) " + hi_t + " using 1\n"
           "    try simp [add_assoc, add_comm, add_left_comm]\n";
  } else if (lo_n && hi_n && *lo_n <= *hi_n) {
    // The same shift by lo, with a count that must be a number: lo = 2 and hi = 5 give 4 terms of
    // G (2 + i), ending in G 6 - G 2. The test lo ≤ hi keeps that count positive.
    htel = "    rw [\xE2\x86\x90 Nat.Ico_succ_right, sum_Ico_eq_sum_range]\n"
           "    convert sum_range_sub (fun i => G (" + lo_t + " + i)) " + std::to_string(*hi_n - *lo_n + 1) +
           " using 1\n"
           "    try simp [add_assoc, add_comm, add_left_comm]\n";
  }
  if (htel.empty()) return {};

  const std::string range = "Icc (" + lo_t + " : \xE2\x84\x95) " + hi_t;  // ℕ
  const std::string head = hi_n ? "example" : "example (" + hi_t + " : \xE2\x84\x95)";
  const std::string g1 = "G " + succ;
  const std::string g0 = "G " + lo_t;
  const std::string statement = in_range ? "\xE2\x88\x80 k \xE2\x88\x88 " + range + ", G (k + 1) - G k = " + std::string(f)
                                         : "\xE2\x88\x80 k : \xE2\x84\x95, G (k + 1) - G k = " + std::string(f);
  std::string step;
  if (in_range) {
    // Membership in the range is what yields k ≠ 0 for field_simp, and omega can derive it only
    // when lo is at least 1. This branch ignores `pow_succ`, so the two flags are not meant to be
    // combined.
    step = "intro k hk\n"
           "    have hk0 : k \xE2\x89\xA0 0 := by\n"  // ≠
           "      rw [mem_Icc] at hk\n"
           "      omega\n"
           "    simp [G]\n"
           "    field_simp [hk0]\n"
           "    ring";
  } else if (pow_succ) {
    step = "intro k\n    simp [G, pow_succ]\n    ring";
  } else {
    step = "intro k\n    simp [G]\n    ring";
  }
  // hΔ states difference = F while the calc step needs F = difference, hence .symm. The membership
  // proof hk is handed on only when hΔ asks for it.
  const std::string congruence =
      in_range ? "sum_congr rfl fun k hk => (h\xCE\x94 k hk).symm" : "sum_congr rfl fun k _ => (h\xCE\x94 k).symm";
  const std::string sum = "\xE2\x88\x91 " + std::string(index) + " \xE2\x88\x88 " + range + ", " + std::string(f);

  std::string out(finset_header());
  out += "-- \xCE\xA3_{k=" + lo_t + ".." + hi_t +
         "} F(k) = G(hi+1) \xE2\x88\x92 G(lo)  (Gosper antidifference; Finset.sum telescope)\n";
  out += head + " :\n";
  out += "    " + sum + " = " + std::string(c) + " := by\n";
  out += "  let G : \xE2\x84\x95 \xE2\x86\x92 \xE2\x84\x9D := fun t => " + std::string(g) + "\n";  // ℕ → ℝ
  out += "  have h\xCE\x94 : " + statement + " := by\n";
  // Lean is sensitive to layout: `step` brings indentation for its later lines but not its first,
  // and no final newline, whereas `htel` is complete lines.
  out += "    " + step + "\n";
  out += "  have htel : \xE2\x88\x91 k \xE2\x88\x88 " + range + ", (G (k + 1) - G k) = " + g1 + " - " + g0 + " := by\n";
  out += htel;
  out += "  calc\n";
  out += "    " + sum + "\n";
  out += "        = \xE2\x88\x91 k \xE2\x88\x88 " + range + ", (G (k + 1) - G k) := " + congruence + "\n";
  out += "    _ = " + g1 + " - " + g0 + " := htel\n";
  // The last step unfolds G and compares with the closed form. Each tactic after the first simp is
  // under try, so one that fails, or finds the goal already closed, does not break the proof.
  out += "    _ = " + std::string(c) + " := by\n";
  out += "        simp [G]\n";
  out += "        try simp [pow_zero]\n";
  out += "        try field_simp\n";
  out += "        try ring\n";
  out += "        try norm_num\n";
  return out;
}

}  // namespace tessaryn::lean
