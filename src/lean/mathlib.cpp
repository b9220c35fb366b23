/*
 * Keeps the library vocabulary of the certificates in constant tables and hands each out as a
 * read-only span. Two of them also steer naming: library_names in names.cpp combines the constants
 * with the opened namespaces into the set behind is_library_name, so an entry added there also
 * changes which symbol names count as taken. Proof text, such as the tactics in limit.cpp, is
 * written as separate string literals, so a lemma newly used in a proof has to be entered here by
 * hand.
 */
#include "lean/mathlib.h"

namespace tessaryn::lean {

namespace {

// Bare module paths, without the import keyword. limit_header spells out its own imports, and each
// of its seven modules has an entry here, so a change there needs the same change in this table.
constexpr std::string_view kModules[] = {
    "Mathlib.Tactic",
    "Mathlib.Algebra.BigOperators.Group.Finset",
    "Mathlib.Algebra.BigOperators.Intervals",
    "Mathlib.Algebra.Order.Group.Abs",
    "Mathlib.Analysis.Calculus.Deriv.Add",
    "Mathlib.Analysis.Calculus.Deriv.Basic",
    "Mathlib.Analysis.Calculus.Deriv.Inv",
    "Mathlib.Analysis.Calculus.Deriv.Mul",
    "Mathlib.Analysis.Calculus.Deriv.Pow",
    "Mathlib.Analysis.Calculus.Deriv.Slope",
    "Mathlib.Analysis.SpecialFunctions.ExpDeriv",
    "Mathlib.Analysis.SpecialFunctions.Gamma.Basic",
    "Mathlib.Analysis.SpecialFunctions.Integrals",
    "Mathlib.Analysis.SpecialFunctions.Log.Basic",
    "Mathlib.Analysis.SpecialFunctions.Log.Deriv",
    "Mathlib.Analysis.SpecialFunctions.Log.NegMulLog",
    "Mathlib.Analysis.SpecialFunctions.Pow.Deriv",
    "Mathlib.Analysis.SpecialFunctions.Pow.Real",
    "Mathlib.Analysis.SpecialFunctions.Sqrt",
    "Mathlib.Analysis.SpecialFunctions.Trigonometric.ArctanDeriv",
    "Mathlib.Analysis.SpecialFunctions.Trigonometric.Basic",
    "Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv",
    "Mathlib.Analysis.SpecialFunctions.Trigonometric.InverseDeriv",
    "Mathlib.MeasureTheory.Integral.FundThmCalculus",
    "Mathlib.MeasureTheory.Integral.IntervalIntegral",
    "Mathlib.Topology.Algebra.Order.LiminfLimsup",
};

// library_names strips one of these prefixes, together with the dot after it, from a constant:
// Real.sin is also taken as sin, and Filter.Tendsto as Tendsto. MeasureTheory.volume stays taken
// in its full form only, as MeasureTheory is not listed. Entries carry no trailing dot, because
// the dot is tested separately.
constexpr std::string_view kNamespaces[] = {"Real", "Finset", "Filter", "Topology"};

// Spelling matters, since is_library_name looks for an exact match. A short entry such as range or
// slope makes that very word a library name. Repeating a name is harmless there, because the
// entries go into a set; abs, for one, is also among its initial names.
constexpr std::string_view kConstants[] = {
    // functions and types in statements
    "Real.sin", "Real.cos", "Real.tan", "Real.exp", "Real.log", "Real.sqrt", "Real.sinh", "Real.cosh", "Real.tanh",
    "Real.arctan", "Real.arcsin", "Real.Gamma", "deriv", "HasDerivAt", "IntervalIntegrable", "Continuous",
    "MeasureTheory.volume", "Set", "Set.uIcc", "Filter.Tendsto", "Filter.atTop", "nhds", "nhdsWithin", "Icc", "range",
    "Nat.factorial", "slope", "abs",
    // rewrite-step lemmas
    "mul_one", "pow_one", "Real.sin_neg", "Real.cos_neg", "add_zero", "mul_zero", "pow_zero", "Real.log_exp",
    "Real.log_pow", "Real.tan_eq_sin_div_cos", "div_eq_mul_inv", "Real.exp_add", "Real.sin_sq_add_cos_sq",
    "Real.cos_sq_add_sin_sq", "mul_comm", "Real.sin_two_mul", "inv_inv", "abs_of_pos", "Real.exp_log", "Real.log_mul",
    "ne_of_gt", "inv_ne_zero", "Real.log_inv",
    // derivatives
    "deriv_add", "deriv_mul", "deriv_pow", "deriv_pow''", "deriv_const", "deriv_id", "deriv_id''", "deriv_inv",
    "Real.deriv_sin", "Real.deriv_cos", "Real.deriv_exp", "Real.deriv_log", "Real.deriv_sinh", "Real.deriv_cosh",
    "differentiableAt_pow", "differentiableAt_id'", "differentiableAt_const", "differentiableAt_inv",
    "Real.differentiableAt_sin", "Real.differentiableAt_cos", "Real.differentiableAt_exp",
    "Real.differentiableAt_sinh", "Real.differentiableAt_cosh", "Real.differentiableAt_log", "DifferentiableAt.add",
    "DifferentiableAt.mul", "DifferentiableAt.pow", "one_mul", "hasDerivAt_pow", "hasDerivAt_id", "hasDerivAt_id'",
    "hasDerivAt_inv", "hasDerivAt_mul_log", "Real.hasDerivAt_sin", "Real.hasDerivAt_cos", "Real.hasDerivAt_exp",
    "Real.hasDerivAt_log", "Real.hasDerivAt_sqrt", "Real.hasDerivAt_tan", "Real.hasDerivAt_arctan'",
    "Real.hasDerivAt_arcsin", "Real.hasDerivAt_sinh", "Real.hasDerivAt_cosh", "Real.inv_one_add_tan_sq", "one_div",
    "Real.cosh_pos", "Real.tanh_eq_sinh_div_cosh", "pow_two", "sub_eq_add_neg", "Real.cosh_sq_sub_sinh_sq",
    // integrals
    "intervalIntegral.integral_eq_sub_of_hasDerivAt", "intervalIntegral.intervalIntegrable_log",
    "Real.continuous_cos", "Real.continuous_sin", "Real.continuous_exp", "continuous_id", "continuous_pow",
    "continuous_const", "add_pos_of_pos_of_nonneg", "add_pos_of_nonneg_of_pos", "zero_lt_one", "sq_nonneg", "add_comm",
    "lt_of_lt_of_le", "lt_min", "Set.not_mem_uIcc_of_lt",
    // sums and products
    "sum_range_sub", "sum_congr", "rfl", "Nat.Ico_succ_right", "Nat.Ico_zero_eq_range", "sum_Ico_eq_sum_range",
    "Nat.succ_sub_one", "add_assoc", "add_left_comm", "mem_Icc", "pow_succ", "prod_Ico_id_eq_factorial",
    // limits
    "hasDerivAt_iff_tendsto_slope", "cos_zero", "sin_zero", "sub_zero", "smul_eq_mul", "tendsto_one_plus_div_rpow_exp",
    "tendsto_exp_neg_atTop_nhds_zero", "tendsto_pow_mul_exp_neg_atTop_nhds_zero", "tendsto_exp_atTop", "tendsto_id",
    "tendsto_pow_atTop", "Nat.succ_ne_zero", "tendsto_inv_atTop_zero",
};

// These do not feed is_library_name, so add, listed here and otherwise only as
// DifferentiableAt.add, is not a library name by itself. The entries 1 and 2 are the projections
// of a pair, as in h.1.
constexpr std::string_view kFields[] = {
    "mul_const", "const_mul", "add", "add_const", "const_add", "sub", "neg", "mul", "div", "div_const", "pow", "inv",
    "inv\xE2\x82\x80",  // inv₀
    "sin", "cos", "exp", "deriv", "differentiableAt", "intervalIntegrable", "mpr", "mp", "symm", "ne", "ne'", "1", "2",
};

// Quoting of symbols does not depend on this table: is_plain_identifier checks kReserved in
// names.cpp, which shares words such as by and fun but lacks simp and ring. A new word that Lean
// reserves as a token belongs in both.
constexpr std::string_view kTactics[] = {
    "by", "simp", "only", "config", "maxDischargeDepth", "try", "ring", "ring_nf", "field_simp", "push_cast", "have",
    "rw", "at", "exact", "intro", "simpa", "using", "convert", "ext", "calc", "let", "fun", "show", "tauto", "omega",
    "norm_num", "continuity", "example", "open", "import", "in",
};

// Names bound inside proofs, like the h of the sine limit in limit.cpp; library_names does not
// include this table.
constexpr std::string_view kLocals[] = {
    "G", "k", "t", "i", "n", "h", "hx", "hy", "hne", "hf", "hg", "hinv", "hderiv", "hsq", "hint", "ha", "hb", "hxpos",
    "hk", "hk0", "h\xCE\x94", "htel", "_", "_k",  // hΔ
};

}  // namespace

// The spans point into constant-initialized arrays of static storage, so they stay valid for the
// whole run and can be read even while other static objects are being initialized.
std::span<const std::string_view> mathlib_modules() { return kModules; }
std::span<const std::string_view> opened_namespaces() { return kNamespaces; }
std::span<const std::string_view> mathlib_constants() { return kConstants; }
std::span<const std::string_view> mathlib_fields() { return kFields; }
std::span<const std::string_view> tactic_words() { return kTactics; }
std::span<const std::string_view> certificate_locals() { return kLocals; }

}  // namespace tessaryn::lean
