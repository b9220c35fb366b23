// Small scans over expressions that other subsystems ask for: the common
// root index of the radicals of a variable, constant singularities such as
// 0^(-1) or log(0), the free symbols other than two, RootSum detection, a
// substitution followed by simplification, and two predicates on
// polynomial data (monomials avoiding variables, points on a Newton line).
//
// Every walk keeps a visited set, so a node shared many times in the DAG is
// examined once, and runs on an explicit stack.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::vanhoeij {

// The largest common root index accepted.
inline constexpr uint32_t kMaxRadicalIndexLcm = 12;

// Folds into `lcm` (started at 1 by the caller) the denominators of the
// rational exponents of powers, and the indices of sqrt (2) and cbrt (3),
// found in parts of expr that depend on var. False when the lcm would
// exceed kMaxRadicalIndexLcm (or a denominator does not fit 32 bits).
bool radical_index_lcm(ExprId expr, ExprId var, const ExprPool& pool, uint32_t& lcm);
// Whether expr contains a power with a negative exponent of a constant base
// that evaluates to exactly 0, or log of a constant that evaluates to
// exactly 0. Nodes in `visited` count as not found; visited nodes are added.
bool has_constant_singularity(ExprId expr, ExprId var, const ExprPool& pool, std::unordered_set<ExprId>& visited);
// expr is free of var and evaluates to exactly 0.0.
bool is_constant_zero(ExprId expr, ExprId var, const ExprPool& pool);
// Appends the symbols of expr other than skip1 and skip2 (whose subtrees are
// not entered), each once, in the order of a left-to-right walk.
void collect_other_symbols(ExprId expr, ExprId skip1, ExprId skip2, const ExprPool& pool, std::vector<ExprId>& out);
// Whether expr contains a RootSum node (visited nodes count as not found).
bool contains_root_sum(ExprId expr, const ExprPool& pool, std::unordered_set<ExprId>& visited);
// The children a RootSum scan descends into (Add and Mul operands, Pow base
// and exponent, Func arguments) and whether the node is a RootSum.
std::pair<std::vector<ExprId>, bool> node_children(const ExprPool& pool, ExprId id);
// expr with `from` replaced by `to`, simplified.
ExprId substitute_and_simplify(ExprId expr, ExprId from, ExprId to, ExprPool& pool);
// No monomial has a non-zero exponent at one of the positions.
bool avoids_variables(std::span<const uint32_t> positions, const std::map<std::vector<uint32_t>, Rational>& polynomial);
// v + k a = r.
bool on_newton_line(const std::pair<Rational, Rational>& line, const std::pair<Rational, uint32_t>& point);

}  // namespace tessaryn::vanhoeij
