"""The bounded half of the stop table (stop_table.py holds the long half).

Each public callable listed here has the one-line reason why its cost
cannot grow past a small bound -- its input's size, a fixed cap, an O(1)
accessor -- and a call at that bound, which test_stop_table.py runs and
times. FUNCTIONS lists module functions and constructors; CLASSES gives,
per class, the statements that build an instance `o` (and whatever else
the calls need) and one call per public member. The exception classes are
matched by one rule (EXCEPTION_RULE): each is a constructor of an error
object from a message.

A call is a Python expression over T (the module), p (a fresh pool), x, y,
z (its symbols), E (the DAG e = x + 1 then forty times e = e*(1 + e): 120
nodes, a tree of 2^40 leaves), F2 (GF(2)), F3 (GF(3)) and the names the set-up
makes; a check, when given, is an expression in `r` (the call's result)
that must be true.
"""

import math
import time
from fractions import Fraction

import tessaryn as T

# The test's limit: the calls aim at 0.2 s; the limit is generous for slow
# and loaded machines, and each call gets three tries, the fastest counted.
TARGET = 0.2
LIMIT = 1.0

ACCESSOR = "reads a field of the built object or copies one of its size: O(size of the object)"
BUILDER = "builds one node (or one small object) over its arguments: O(number of arguments)"
FLAG = "sets or reads a per-thread flag, stack or counter: O(1)"
LINEAR = "one pass over its input: linear in the input's DAG size, which was built by budgeted calls"
SMALL_FIELD = "arithmetic of a fixed number of words (one field element, one 64-bit integer): O(1)"
CLOSED_FORM = "a closed-form product or sum with a number of terms capped by the function (n <= 16, 64 bits)"
ENUM_TINY = "walks a structure whose size is fixed by the instance's size (a few dozen entries at most here)"

FUNCTIONS = {
    # name: (reason, call, check)
    "_decimal_to_int": (LINEAR, "T._decimal_to_int('1234567890123456789012345')", "r == 1234567890123456789012345"),
    "version": (FLAG, "T.version()", "isinstance(r, str)"),
    "singleton_bound": (CLOSED_FORM, "T.singleton_bound(7, 3, 2)", "r == 32"),
    "matgroup_gl_order": (CLOSED_FORM, "T.matgroup_gl_order(2**61 - 1, 16)", "r > 0"),
    "matgroup_sl_order": (CLOSED_FORM, "T.matgroup_sl_order(2**61 - 1, 16)", "r > 0"),
    "matgroup_sp_order": (CLOSED_FORM, "T.matgroup_sp_order(2**61 - 1, 8)", "r > 0"),
    "symplectic_form": (LINEAR, "T.symplectic_form([1, 0, 0, 1], [0, 1, 1, 0])", "r in (0, 1)"),
    "symplectic_gram_matrix": (LINEAR, "T.symplectic_gram_matrix(3)", "r.shape() == (6, 6)"),
    "nt_jacobi": ("a gcd-like loop over the bits of its two integer arguments: linear in their size",
                  "T.nt_jacobi(2, 7)", "r == 1"),
    "theta_characteristic_index": (SMALL_FIELD, "T.theta_characteristic_index([1, 0], [0, 1])", "r == 9"),
    "theta_characteristic_bits": (SMALL_FIELD, "T.theta_characteristic_bits(9, 2)", "r == ([1, 0], [0, 1])"),
    "theta_characteristic_is_even": (SMALL_FIELD, "T.theta_characteristic_is_even(0, 1)", "r is True"),
    "riemann_theta_available": (FLAG, "T.riemann_theta_available()", "r in (True, False)"),
    "arb_backend_available": (FLAG, "T.arb_backend_available()", "r in (True, False)"),
    "jit_is_available": (FLAG, "T.jit_is_available()", "r in (True, False)"),
    "_build_features": (FLAG, "T._build_features()", "isinstance(r, dict)"),
    "transform_side_conditions": (FLAG, "T.transform_side_conditions()", "isinstance(r, list)"),
    "apart_side_conditions": (FLAG, "T.apart_side_conditions()", "isinstance(r, list)"),
    "prob_side_conditions": (FLAG, "T.prob_side_conditions()", "isinstance(r, list)"),
    "matrix_exp_side_conditions": (FLAG, "T.matrix_exp_side_conditions()", "isinstance(r, list)"),
    "matrix_inverse_side_conditions": (FLAG, "T.matrix_inverse_side_conditions()", "isinstance(r, list)"),
    "solve_side_conditions": (FLAG, "T.solve_side_conditions()", "isinstance(r, list)"),
    "push_assumptions": (FLAG, "(T.push_assumptions(T.Assumptions(p)), T.pop_assumptions())", None),
    "pop_assumptions": (FLAG, "(T.push_assumptions(T.Assumptions(p)), T.pop_assumptions())", None),
    "push_budget": (FLAG, "(T.push_budget(wall_ms=1000), T.is_budget_active(), T.pop_budget())[1]", "r is True"),
    "pop_budget": (FLAG, "(T.push_budget(max_steps=10), T.pop_budget(), T.is_budget_active())[2]", "r is False"),
    "is_budget_active": (FLAG, "T.is_budget_active()", "r is False"),
    "budget_seed": (FLAG, "(T.push_budget(seed=7), T.budget_seed(), T.pop_budget())[1]", "r == 7"),
    "budget_bytes_used": (FLAG, "T.budget_bytes_used()", "r >= 0"),
    "gmp_live_bytes": (FLAG, "T.gmp_live_bytes()", "r >= 0"),
    "_note_context_push": (FLAG, "(T._note_context_push(), T._note_context_pop())", None),
    "_note_context_pop": (FLAG, "(T._note_context_push(), T._note_context_pop())", None),
    "request_cancel": (FLAG, "(T.request_cancel(), T.is_cancelled(), T.clear_cancel())[1]", "r is True"),
    "clear_cancel": (FLAG, "(T.request_cancel(), T.clear_cancel(), T.is_cancelled())[2]", "r is False"),
    "is_cancelled": (FLAG, "T.is_cancelled()", "r is False"),
    "make_rule": (BUILDER, "T.make_rule(x + x, 2 * x)", None),
    "piecewise": (BUILDER, "T.piecewise([(p.lt(x, p.integer(0)), -x)], x)", None),
    "And": (BUILDER, "T.And(p.lt(x, y), p.lt(y, z))", None),
    "Or": (BUILDER, "T.Or(p.lt(x, y), p.lt(y, z))", None),
    "Not": (BUILDER, "T.Not(p.lt(x, y))", None),
    "Forall": (BUILDER, "T.Forall(x, p.lt(x, y))", None),
    "Exists": (BUILDER, "T.Exists(x, p.lt(x, y))", None),
    "resistor": (BUILDER, "T.resistor('R1', p.integer(10))", "r['n_ports'] == 2"),
    "capacitor": (BUILDER, "T.capacitor('C1', p.integer(2))", "r['n_ports'] == 2"),
    "voltage_source": (BUILDER, "T.voltage_source('V1', p.integer(5))", "r['n_ports'] == 2"),
    "Normal": (BUILDER, "T.Normal(p.integer(0), p.integer(1))", "r.kind == 'Normal'"),
    "LogNormal": (BUILDER, "T.LogNormal(p.integer(0), p.integer(1))", None),
    "Uniform": (BUILDER, "T.Uniform(p.integer(0), p.integer(1))", None),
    "Exponential": (BUILDER, "T.Exponential(p.integer(2))", None),
    "Gamma": (BUILDER, "T.Gamma(p.integer(2), p.integer(3))", None),
    "Beta": (BUILDER, "T.Beta(p.integer(2), p.integer(3))", None),
    "Bernoulli": (BUILDER, "T.Bernoulli(p.rational(1, 3))", None),
    "Binomial": (BUILDER, "T.Binomial(p.integer(10), p.rational(1, 3))", None),
    "Poisson": (BUILDER, "T.Poisson(p.integer(3))", None),
    "atan2": (BUILDER, "T.atan2(y, x)", None),
    "min": (BUILDER, "T.min(x, y)", None),
    "max": (BUILDER, "T.max(x, y)", None),
    "elliptic_k": (BUILDER, "T.elliptic_k(x)", None),
    "elliptic_e": (BUILDER, "T.elliptic_e(x, y)", None),
    "elliptic_f": (BUILDER, "T.elliptic_f(x, y)", None),
    "elliptic_pi": (BUILDER, "T.elliptic_pi(x, y, z)", None),
    "lower_to_first_order": (BUILDER, "T.lower_to_first_order(x, -x, 3, z)", None),
    "plot_dot": (LINEAR, "T.plot_dot(T.sin(x) + x * y)", "'digraph' in r"),
    "cyclotomic_polynomial": ("Phi_d for d <= 512: at most 512 coefficients of a fixed table",
                              "T.cyclotomic_polynomial(p, 510, x)", None),
    "modular_rational_reconstruction": ("a half-gcd of its two inputs: quasi-linear in their size",
                                        "T.modular_rational_reconstruction(68, 101)", None),
    "modular_mignotte_bound": (LINEAR, "T.modular_mignotte_bound(T.MultiPoly.from_symbolic(x**2 - 3*x + 2, [x]))",
                               "int(r) == 24"),
    "symplectic_complement": ("Gaussian elimination over GF(2) of its input's vectors: O(n^3) bit operations "
                              "for n below the qubit cap", "T.symplectic_complement([[1, 0, 0, 0]], 2)", None),
    "symplectic_gram_schmidt": ("Gaussian elimination over GF(2) of its input's vectors, as above",
                                "T.symplectic_gram_schmidt([[1, 0, 0, 0], [0, 0, 1, 0]], 2)", None),
    "is_symplectic": ("one product of two matrices of at most 16 x 16 entries (the matrix group cap)",
                      "T.is_symplectic(T.GfMatrix.identity(F3, 4))", "r is True"),
    "theta_characteristic_index": (SMALL_FIELD, "T.theta_characteristic_index([1, 0], [0, 1])", "r == 9"),
}

# The unary function builders: each makes one node.
for _f in ("sin cos exp log sqrt conjugate re im arg tan sinh cosh tanh asin acos atan asinh acosh atanh erf erfc "
           "exp_integral_ei log_integral sin_integral cos_integral sinh_integral cosh_integral abs sign floor ceil "
           "round gamma lambert_w digamma bessel_j0 bessel_j1 trigamma fresnels fresnelc dilog heaviside "
           "dirac_delta").split():
    FUNCTIONS[_f] = (BUILDER, f"T.{_f}(x)", None)


# The calls whose sole size is the expression, and that walk each node of
# its DAG once: each is called on the 40-fold nested DAGs over x + 1,
# sqrt(x + 1), exp(x) and sin(x) (tree size 2^40 each: E in FUNCTIONS, the
# other three in the group "nested DAGs"), which answer at once and show
# the bound.
DAG_CALLS = {}  # name: the call on E, made again on each of the other DAGs (the group "nested DAGs")
DAG_LINEAR = ("the sole size is the expression, and the walk visits each DAG node once: linear in the DAG's size "
              "(shown on the DAGs of tree size 2^40 over x + 1, sqrt(x + 1), exp(x) and sin(x))")
for _name, _call in [
    ("simplify_egraph", "T.simplify_egraph(E)"),
    ("simplify_egraph_with", "T.simplify_egraph_with(E, T.EgraphConfig())"),
    ("simplify_with", "T.simplify_with(E, [T.make_rule(x + x, 2 * x)])"), ("simplify_trig", "T.simplify_trig(E)"),
    ("simplify_trig_normal_form", "T.simplify_trig_normal_form(E)"), ("simplify_log_exp", "T.simplify_log_exp(E)"),
    ("_derived_result_context_simplify", "T._derived_result_context_simplify(T.diff(E, x))"),
    ("simplify_par", "T.simplify_par(E)"), ("simplify_redex", "T.simplify_redex(E)"), ("simplify_auto", "T.simplify_auto(E)"),
    ("simplify_strategy", "T.simplify_strategy(E)"), ("collect_like_terms", "T.collect_like_terms(E)"),
    ("simplify_pauli", "T.simplify_pauli(E)"), ("simplify_clifford_orthogonal", "T.simplify_clifford_orthogonal(E)"),
    ("bounds_supported", "T.bounds_supported(E)"), ("plot_dot", "T.plot_dot(E)"), ("to_lean", "T.to_lean(T.simplify(E))"),
    ("subs", "T.subs(E, {x: y})"), ("eval_expr", "T.eval_expr(E, {x: -1.0})"),
    ("to_stablehlo", "T.to_stablehlo(E, [x])"), ("match_pattern", "T.match_pattern(T.sin(p.symbol('a')), E)"),
    ("dot", "T.dot([E, E, E], [E, x, E])"), ("cross", "T.cross([E, E, E], [E, x, E])"),
    ("norm", "T.norm([E, E, E])"), ("gradient", "T.gradient(E, T.Coordinates.cartesian(x, y, z))"),
    ("divergence", "T.divergence([E, E, E], T.Coordinates.cartesian(x, y, z))"),
    ("curl", "T.curl([E, E, E], T.Coordinates.cartesian(x, y, z))"),
    ("laplacian", "T.laplacian(E, T.Coordinates.cartesian(x, y, z))"),
    ("vector_laplacian", "T.vector_laplacian([E, x, y], T.Coordinates.cartesian(x, y, z))"),
    ("satisfiable", "T.satisfiable(p.lt(E, p.integer(0)))"), ("verify_wz_pair", "T.verify_wz_pair(E, E, x, y)"),
]:
    FUNCTIONS[_name] = (DAG_LINEAR, _call, None)
    DAG_CALLS[_name] = _call


# --- classes -----------------------------------------------------------------------------

def cls(reason, make, members):
    return {"reason": reason, "make": make, "members": members}


CLASSES = {
    "Permutation": cls(
        "permutations of a few points; every member is linear in the degree", "o = T.Permutation([1, 2, 0, 4, 3])", {
            "Permutation": "T.Permutation([1, 0, 2])",
            "identity": "T.Permutation.identity(5)", "from_cycles": "T.Permutation.from_cycles(5, [[0, 1, 2]])",
            "from_cycles_one_based": "T.Permutation.from_cycles_one_based(5, [[1, 2, 3]])",
            "images": "o.images()", "apply": "o.apply(0)", "compose": "o.compose(o)", "inverse": "o.inverse()",
            "extend_degree": "o.extend_degree(8)", "pow": "o.pow(5)", "is_identity": "o.is_identity()",
            "support": "o.support()", "cycles": "o.cycles()", "cycle_type": "o.cycle_type()",
            "order": ("o.order()", "r == 6"), "sign": "o.sign()", "is_even": "o.is_even()", "degree": "o.degree",
        }),
    "PermutationGroup": cls(
        "named groups and orbit walks: linear in degree times generators; the chain members are long entries",
        "o = T.PermutationGroup.symmetric(5)", {
            "symmetric": "T.PermutationGroup.symmetric(6)", "alternating": "T.PermutationGroup.alternating(6)",
            "cyclic": "T.PermutationGroup.cyclic(6)", "dihedral": "T.PermutationGroup.dihedral(6)",
            "trivial": "T.PermutationGroup.trivial(6)", "generators": "o.generators()", "orbit": "o.orbit(0)",
            "schreier_vector": "o.schreier_vector(0)", "transversal_element": "o.transversal_element(0, 3)",
            "orbits": "o.orbits()", "is_transitive": "o.is_transitive()", "is_trivial": "o.is_trivial()",
            "degree": "o.degree",
        }),
    "SiftResult": cls(ACCESSOR, "o = T.PermutationGroup.symmetric(4).sift(T.Permutation([1, 0, 2, 3]))", {
        "residue": "o.residue()", "is_member": ("o.is_member", "r is True"), "level": "o.level"}),
    "ConjugacyClass": cls(ACCESSOR, "o = T.ConjugacyClasses(T.PermutationGroup.symmetric(4)).classes()[1]", {
        "representative": "o.representative", "size": "o.size", "element_order": "o.element_order",
        "centraliser_order": "o.centraliser_order"}),
    "ConjugacyClasses": cls(
        "the classes of a group of at most the element cap, already listed: lookups in that list",
        "o = T.ConjugacyClasses(T.PermutationGroup.symmetric(4))", {
            "classes": "o.classes()", "sizes": ("o.sizes()", "sum(r) == 24"), "element_orders": "o.element_orders()",
            "class_of": "o.class_of(T.Permutation([1, 0, 2, 3]))", "inverse_class": "o.inverse_class(1)",
            "class_elements": "o.class_elements(1)", "multiplication_coefficient": "o.multiplication_coefficient(1, 1, 0)",
            "multiplication_matrix": "o.multiplication_matrix(1)", "degree": "o.degree", "group_order": "o.group_order",
            "exponent": "o.exponent"}),
    "CharacterTable": cls(ACCESSOR, "o = T.CharacterTable(T.PermutationGroup.symmetric(4))", {
        "classes": "o.classes()", "field": "o.field()", "degrees": ("o.degrees()", "sorted(r) == [1, 1, 2, 3, 3]"),
        "character": "o.character(0)", "value": "o.value(1, 1)", "table": "o.table()",
        "inner_product": ("o.inner_product(1, 1)", "r == 1"), "verify": "o.verify()", "exponent": "o.exponent",
        "working_prime": "o.working_prime"}),
    "LinearCode": cls(
        "codes of a few dozen symbols: the copies and checks are linear algebra of the code's size",
        "o = T.LinearCode.hamming(F2, 3); G = o.generator()", {
            "LinearCode": "T.LinearCode(G)", "from_generator": "T.LinearCode.from_generator(G)",
            "from_parity_check": "T.LinearCode.from_parity_check(o.parity_check())",
            "hamming": "T.LinearCode.hamming(F2, 4)", "golay_binary": "T.LinearCode.golay_binary()",
            "repetition": "T.LinearCode.repetition(F3, 9)", "size": ("o.size()", "r == 16"), "generator": "o.generator()",
            "parity_check": "o.parity_check()", "dual": "o.dual()", "extend": "o.extend()",
            "is_self_orthogonal": "o.is_self_orthogonal()", "is_self_dual": "o.is_self_dual()",
            "contains": "o.contains(T.GfMatrix.zeros(F2, 1, 7))", "length": "o.length", "dimension": "o.dimension",
            "redundancy": "o.redundancy", "field": "o.field"}),
    "WeightEnumerator": cls(
        "a distribution of n + 1 numbers; MacWilliams and the feasibility check are O(n^2) Krawtchouk values",
        "o = T.WeightEnumerator(2, [1, 0, 0, 7, 7, 0, 0, 1])", {
            "WeightEnumerator": "T.WeightEnumerator(2, [1, 0, 0, 7, 7, 0, 0, 1])", "coefficients": "o.coefficients()",
            "size": ("o.size()", "r == 16"), "minimum_distance": ("o.minimum_distance()", "r == 3"),
            "evaluate": "o.evaluate(1, 1)", "macwilliams": "o.macwilliams()", "is_dual_feasible": "o.is_dual_feasible()",
            "length": "o.length", "alphabet_size": "o.alphabet_size"}),
    "DelsarteBound": cls(ACCESSOR + "; the re-checks are O(n^2) exact products", "o = T.delsarte_lp_bound(7, 3, 2)", {
        "optimum": "o.optimum()", "distribution": "o.distribution()", "certificate": "o.certificate()",
        "verify_certificate": "o.verify_certificate()", "verify_distribution": "o.verify_distribution()",
        "length": "o.length", "distance": "o.distance", "alphabet_size": "o.alphabet_size",
        "bound": ("o.bound", "r == 16")}),
    "FiniteField": cls("a field of order p^k with p < 2^64 and k <= 64: tables of at most 64 words",
                       "o = T.FiniteField(3, 4)", {
        "FiniteField": "T.FiniteField(2**61 - 1, 3)",
        "with_defining_polynomial": "T.FiniteField.with_defining_polynomial(2, [1, 1, 1])",
        "defining_polynomial": "o.defining_polynomial()", "generator": "o.generator()", "render": "o.render([1, 0, 1, 0])",
        "characteristic": "o.characteristic", "degree": "o.degree", "order": ("o.order", "r == 81"),
        "is_prime_field": "o.is_prime_field"}),
    "GfRref": cls(ACCESSOR, "o = T.GfMatrix(F3, [[1, 2], [2, 1]]).rref()", {
        "pivots": "o.pivots()", "matrix": "o.matrix", "transform": "o.transform", "rank": "o.rank"}),
    "Word": cls(LINEAR, "o = T.Word([1, 2, -1])", {
        "Word": "T.Word([1, -1, 2])", "is_identity": "o.is_identity()",
        "inverse": "o.inverse()", "exponent_sums": ("o.exponent_sums(2)", "r == [0, 1]"), "letters": "o.letters"}),
    "CosetTable": cls(ACCESSOR, "o = T.FpGroup(['a', 'b'], ['a^2', 'b^3', '(ab)^3']).coset_table()", {
        "rows": "o.rows()", "image": "o.image(0, 1)", "trace": "o.trace(0, T.Word([1, 2]))", "transversal": "o.transversal()",
        "permutations": "o.permutations()", "permutation_group": "o.permutation_group()", "index": ("o.index", "r == 12"),
        "rank": "o.rank", "cosets_defined": "o.cosets_defined", "coincidences": "o.coincidences",
        "max_cosets": "o.max_cosets", "strategy": "o.strategy"}),
    "SubgroupPresentation": cls(ACCESSOR, "o = T.FpGroup(['a', 'b'], ['a^2', 'b^3', '(ab)^3']).subgroup_presentation(['a'])", {
        "presentation": "o.presentation()", "generator_words": "o.generator_words()", "index": "o.index", "rank": "o.rank"}),
    "AbelianInvariants": cls(ACCESSOR, "o = T.FpGroup(['a', 'b'], ['a^2', 'b^3', '(ab)^3']).abelian_invariants()", {
        "is_trivial": "o.is_trivial()", "is_finite": "o.is_finite()", "order": ("o.order()", "r == 3"),
        "free_rank": "o.free_rank", "torsion": "o.torsion"}),
    "LatticeVector": cls(ACCESSOR, "o = T.Lattice.e8().shortest_vector()", {
        "coefficients": "o.coefficients()", "coordinates": "o.coordinates()", "norm": ("o.norm()", "r == 2")}),
    "MatSiftResult": cls(ACCESSOR, "G = T.MatGroup.general_linear(F3, 2); o = G.sift(G.identity())", {
        "residue": "o.residue", "level": "o.level", "is_member": ("o.is_member", "r is True")}),
    "EgraphConfig": cls(ACCESSOR, "o = T.EgraphConfig()", {
        "EgraphConfig": "T.EgraphConfig(node_limit=1000)", "shrink_iters": "o.shrink_iters", "explore_iters": "o.explore_iters",
        "const_fold_iters": "o.const_fold_iters", "node_limit": "o.node_limit", "iter_limit": "o.iter_limit",
        "include_trig_rules": "o.include_trig_rules", "include_log_exp_rules": "o.include_log_exp_rules",
        "disjoint_schedule": "o.disjoint_schedule"}),
    "ParallelRischResult": cls(ACCESSOR, "o = T.integrate_parallel_risch(x * T.exp(x), x)", {
        "antiderivative": "o.antiderivative()", "solved": "o.solved", "verification": "o.verification",
        "reason": "o.reason"}),
    "AsymptoticReport": cls(ACCESSOR, "o = T.coefficient_asymptotics(1 / (1 - x - x**2), x, y)", {
        "method": "o.method", "terms": "o.terms", "leading": "o.leading", "rigor": "o.rigor", "hypotheses": "o.hypotheses",
        "all_hypotheses_checked": "o.all_hypotheses_checked", "verification": "o.verification",
        "max_relative_error": "o.max_relative_error", "derivation": "o.derivation"}),
    "PuiseuxExpansion": cls(ACCESSOR, "o = T.puiseux_series(T.sqrt(x) + x, x, 0, 3)", {
        "expr": "o.expr", "terms": "o.terms", "valuation": "o.valuation", "ramification": "o.ramification",
        "remainder_order": "o.remainder_order", "evidence": "o.evidence"}),
    "Coordinates": cls("a chart of three symbols and three scale factors: fixed size", "o = T.Coordinates.cartesian(x, y, z)", {
        "cartesian": "T.Coordinates.cartesian(x, y, z)", "cylindrical": "T.Coordinates.cylindrical(x, y, z)",
        "spherical": "T.Coordinates.spherical(x, y, z)",
        "from_embedding": "T.Coordinates.from_embedding([x, y, z], [x, y, z], 'plain')",
        "vars": "o.vars()", "scale_factors": "o.scale_factors()", "label": "o.label"}),
    "FunctionFieldElement": cls(ACCESSOR, "F = T.FunctionField.hyperelliptic([1, 0, 0, 1]); o = T.FunctionFieldElement.x(F)", {
        "FunctionFieldElement": "T.FunctionFieldElement(F, [1, 2])", "x": "T.FunctionFieldElement.x(F)",
        "y": "T.FunctionFieldElement.y(F)", "numerator_rational_part": "o.numerator_rational_part()",
        "numerator_algebraic_part": "o.numerator_algebraic_part()", "denominator": "o.denominator()",
        "numerator_norm": "o.numerator_norm()", "field": "o.field", "is_zero": "o.is_zero"}),
    "Place": cls(SMALL_FIELD, "o = T.Place.finite(1, 2)", {
        "finite": "T.Place.finite(Fraction(1, 2), 3)", "infinity": "T.Place.infinity()", "involution": "o.involution()",
        "is_infinite": "o.is_infinite", "is_ramified": "o.is_ramified", "degree": "o.degree", "x": "o.x", "y": "o.y"}),
    "RiemannRochSpace": cls(ACCESSOR, "F = T.FunctionField.hyperelliptic([1, 0, 0, 1]); o = T.Divisor(F, [(T.Place.infinity(), 3)]).riemann_roch()", {
        "basis": "o.basis()", "divisor": "o.divisor()", "dimension": ("o.dimension", "r == 3")}),
    "Distance": cls(ACCESSOR, "o = T.StabilizerCode([T.PauliOperator(s) for s in ('XZZXI', 'IXZZX', 'XIXZZ', 'ZXIXZ')]).minimum_distance()", {
        "value": ("o.value", "r == 3"), "exact": "o.exact"}),
    "PauliOperator": cls(LINEAR + " (a few qubits)", "o = T.PauliOperator('XZY')", {
        "PauliOperator": "T.PauliOperator('XIZ')", "identity": "T.PauliOperator.identity(3)",
        "from_xz": "T.PauliOperator.from_xz([1, 0, 1], [0, 1, 1])",
        "from_symplectic": "T.PauliOperator.from_symplectic([1, 0, 1, 0, 1, 1])",
        "hermitian": "T.PauliOperator.hermitian([1, 0, 1], [0, 1, 1])", "symplectic": "o.symplectic()",
        "weight": ("o.weight()", "r == 3"), "symplectic_product": "o.symplectic_product(T.PauliOperator('ZZZ'))",
        "commutes_with": "o.commutes_with(o)", "is_hermitian": "o.is_hermitian()", "is_identity": "o.is_identity()",
        "inverse": "o.inverse()", "negate": "o.negate()", "qubits": "o.qubits", "x_bits": "o.x_bits", "z_bits": "o.z_bits",
        "phase": "o.phase"}),
    "StabilizerGroup": cls("GF(2) elimination over a few generators of a few qubits",
                           "o = T.StabilizerGroup([T.PauliOperator('XX'), T.PauliOperator('ZZ')])", {
        "StabilizerGroup": "T.StabilizerGroup([T.PauliOperator('ZZI'), T.PauliOperator('IZZ')])",
        "is_independent": "o.is_independent()", "check_matrix": "o.check_matrix()",
        "syndrome": "o.syndrome(T.PauliOperator('XI'))", "centralizes": "o.centralizes(T.PauliOperator('YY'))",
        "contains": "o.contains(T.PauliOperator('YY'))", "qubits": "o.qubits", "rank": "o.rank", "generators": "o.generators"}),
    "StabilizerCode": cls("GF(2) elimination over the generators of a five-qubit code",
                          "o = T.StabilizerCode([T.PauliOperator(s) for s in ('XZZXI', 'IXZZX', 'XIXZZ', 'ZXIXZ')])", {
        "StabilizerCode": "T.StabilizerCode([T.PauliOperator(s) for s in ('XZZXI', 'IXZZX', 'XIXZZ', 'ZXIXZ')])",
        "syndrome": "o.syndrome(T.PauliOperator('XIIII'))", "is_logical_error": "o.is_logical_error(T.PauliOperator('XIIII'))",
        "distance_upper_bound": "o.distance_upper_bound()", "n": "o.n", "k": ("o.k", "r == 1"), "stabilizer": "o.stabilizer",
        "logical_x": "o.logical_x", "logical_z": "o.logical_z"}),
    "CssCode": cls("GF(2) elimination over the checks of the Steane code",
                   "H = [[1, 0, 1, 0, 1, 0, 1], [0, 1, 1, 0, 0, 1, 1], [0, 0, 0, 1, 1, 1, 1]]; "
                   "o = T.CssCode(T.GfMatrix(F2, H), T.GfMatrix(F2, H))", {
        "CssCode": "T.CssCode(T.GfMatrix(F2, H), T.GfMatrix(F2, H))", "stabilizer_generators": "o.stabilizer_generators()",
        "to_stabilizer_code": "o.to_stabilizer_code()", "distance_upper_bound": "o.distance_upper_bound()",
        "n": "o.n", "k": ("o.k", "r == 1"), "x_rank": "o.x_rank", "z_rank": "o.z_rank", "hx": "o.hx", "hz": "o.hz",
        "logical_x_bits": "o.logical_x_bits", "logical_z_bits": "o.logical_z_bits", "logical_x": "o.logical_x",
        "logical_z": "o.logical_z"}),
    "NumberFieldElement": cls(
        "coordinates against a power basis of a field of degree 4: O(degree^2) arithmetic",
        "K = T.NumberField([-2, 0, 0, 0, 1]); o = K.generator() + K.one()", {
            "coefficients": "o.coefficients()", "is_zero": "o.is_zero()",
            "is_one": "o.is_one()", "field": "o.field"}),
    "ThetaValues": cls(ACCESSOR, "o = T.riemann_theta([0.0], T.SiegelMatrix.genus_one(1j))", {
        "get_characteristic": "o.get_characteristic([0], [0])", "values": "o.values()", "genus": "o.genus",
        "is_squared": "o.is_squared", "worst_accuracy_bits": "o.worst_accuracy_bits"}),
    "SiegelReduction": cls(ACCESSOR, "o = T.siegel_reduce(T.SiegelMatrix.genus_one(0.3 + 1j))", {
        "symplectic": "o.symplectic()", "genus": "o.genus", "reduced": "o.reduced"}),
    "ZeilbergerCertificate": cls(ACCESSOR, "n, k = p.symbol('n', T.Domain.Integer), p.symbol('k', T.Domain.Integer); "
                                 "o = T.zeilberger(p.func('binomial', [n, k]), n, k)", {
        "boundary_at": "o.boundary_at(p.integer(0), n)", "n": "o.n", "order": ("o.order", "r == 1"),
        "order_is_minimal": "o.order_is_minimal", "coeffs": "o.coeffs", "certificate": "o.certificate",
        "boundary_term": "o.boundary_term", "limits": "o.limits", "boundary": "o.boundary", "boundary_rhs": "o.boundary_rhs",
        "boundary_reason": "o.boundary_reason", "boundary_valid_from": "o.boundary_valid_from",
        "certificate_poles": "o.certificate_poles", "implies_sum_recurrence": "o.implies_sum_recurrence",
        "side_conditions": "o.side_conditions", "derivation": "o.derivation"}),
    "QZeilbergerCertificate": cls(ACCESSOR, "q = p.symbol('q'); n, k = p.symbol('n', T.Domain.Integer), p.symbol('k', T.Domain.Integer); "
                                  "o = T.q_zeilberger(p.func('qbinomial', [n, k]), q, n, k)", {
        "specialize_at_root_of_unity": "o.specialize_at_root_of_unity(3, 2)",
        "order": "o.order", "order_is_minimal": "o.order_is_minimal", "probes": "o.probes", "coeffs": "o.coeffs",
        "certificate": "o.certificate", "boundary": "o.boundary", "implies_sum_recurrence": "o.implies_sum_recurrence",
        "boundary_reason": "o.boundary_reason", "support": "o.support", "side_conditions": "o.side_conditions",
        "derivation": "o.derivation"}),
    "QRootOfUnitySpecialization": cls(ACCESSOR, "q = p.symbol('q'); n, k = p.symbol('n', T.Domain.Integer), p.symbol('k', T.Domain.Integer); "
                                      "o = T.q_zeilberger(p.func('qbinomial', [n, k]), q, n, k).specialize_at_root_of_unity(3, 2)", {
        "modulus": "o.modulus()", "sum_value": "o.sum_value() if o.status == 'specializes' else 0",
        "coefficient": "o.coefficient() if o.status == 'specializes' else 0", "sum_valuation": "o.sum_valuation()",
        "d": "o.d", "n": "o.n", "status": "o.status", "specializes": "o.specializes", "reason": "o.reason",
        "is_vacuous": "o.is_vacuous", "leading_coefficient_survives": "o.leading_coefficient_survives",
        "is_termwise_regular": "o.is_termwise_regular", "support_shrinks": "o.support_shrinks", "window": "o.window",
        "effective_support": "o.effective_support", "side_conditions": "o.side_conditions"}),
    "ModularEvaluation": cls(ACCESSOR, "o = T.ModularRecurrence([[1, 3, 3, 1], [-117, -231, -153, -34], [8, 12, 6, 1]], [1, 5]).evaluate([10, 20], 7, 2)", {
        "residues": "o.residues()", "singular_indices": "o.singular_indices()", "prime": "o.prime", "precision": "o.precision",
        "working_precision": "o.working_precision", "modulus": "o.modulus", "n_singular": "o.n_singular", "steps": "o.steps"}),
    "RecurrenceAsymptotics": cls(ACCESSOR, "n = p.symbol('n'); o = T.asymptotics_from_recurrence([[-1], [-1], [1]], n)", {
        "roots": "o.roots()", "singular_indices": "o.singular_indices()", "evidence": "o.evidence()", "report": "o.report()",
        "order": "o.order", "coefficient_degree": "o.coefficient_degree", "verdict": "o.verdict",
        "verdict_reason": "o.verdict_reason", "growth_rate": ("o.growth_rate", "abs(r - (1 + 5 ** 0.5) / 2) < 1e-9"),
        "growth_rate_exact": "o.growth_rate_exact", "polynomial_exponent": "o.polynomial_exponent",
        "polynomial_exponent_exact": "o.polynomial_exponent_exact", "connection_constant": "o.connection_constant",
        "connection_constant_converged": "o.connection_constant_converged",
        "connection_constant_drift": "o.connection_constant_drift",
        "connection_constant_fitted_at": "o.connection_constant_fitted_at",
        "follows_dominant_root": "o.follows_dominant_root", "leading_term": "o.leading_term",
        "singular_indices_complete": "o.singular_indices_complete", "max_relative_error": "o.max_relative_error"}),
    "Domain": cls(FLAG, "", {"Domain": "T.Domain.Real"}),
    "ExprPool": cls(BUILDER, "", {
        "ExprPool": "T.ExprPool()", "symbol": "p.symbol('w')", "imaginary_unit": "p.imaginary_unit()",
        "pos_infinity": "p.pos_infinity()", "integer": "p.integer(10**50)", "rational": "p.rational(3, 4)",
        "float": "p.float(0.5)",
        "big_o": "p.big_o(x)", "lt": "p.lt(x, y)", "le": "p.le(x, y)", "gt": "p.gt(x, y)", "ge": "p.ge(x, y)",
        "pred_eq": "p.pred_eq(x, y)", "pred_ne": "p.pred_ne(x, y)", "pred_not": "p.pred_not(p.lt(x, y))",
        "pred_true": "p.pred_true()", "pred_false": "p.pred_false()", "forall": "p.forall(x, p.lt(x, y))",
        "exists": "p.exists(x, p.lt(x, y))"}),
    "EvaluationResult": cls(ACCESSOR, "o = T.evaluate(x + 1, {x: 2.0})", {
        "value": ("o.value", "r == 3.0"), "status": "o.status", "backend": "o.backend", "requested_mode": "o.requested_mode",
        "requested_precision_bits": "o.requested_precision_bits", "achieved_precision_bits": "o.achieved_precision_bits",
        "enclosure": "o.enclosure", "is_enclosure": "o.is_enclosure", "reason": "o.reason"}),
    "DerivedResult": cls(ACCESSOR + "; the dict and JSON forms are linear in the steps", "o = T.diff(T.sin(x) * x, x)", {
        "to_dict": "o.to_dict()", "to_json": "o.to_json()", "value": "o.value", "derivation": "o.derivation",
        "steps": "o.steps", "certificate": "o.certificate", "certificate_status": "o.certificate_status",
        "verification": "o.verification"}),
    "Series": cls(ACCESSOR, "o = T.series(T.sin(x), x, p.integer(0), 6)", {"truncated": "o.truncated()", "expr": "o.expr"}),
    "UniPolyFactorization": cls(ACCESSOR, "o = T.UniPoly.from_symbolic(x**2 - 1, x).factor_z()", {
        "factor_list": ("o.factor_list()", "len(r) == 2"), "unit": "o.unit", "verification": "o.verification"}),
    "MultiPolyFactorization": cls(ACCESSOR, "o = T.MultiPoly.from_symbolic(x**2 - y**2, [x, y]).factor_z()", {
        "factor_list": ("o.factor_list()", "len(r) == 2"), "unit": "o.unit", "verification": "o.verification"}),
    "UniPolyFactorModP": cls(ACCESSOR, "o = T.factor_univariate_mod_p([-1, 0, 1], 7)", {
        "factor_list": ("o.factor_list()", "len(r) == 2"), "modulus": "o.modulus", "unit": "o.unit"}),
    "RewriteRule": cls(ACCESSOR, "o = T.make_rule(x + x, 2 * x)", {"name": "o.name", "lhs": "o.lhs", "rhs": "o.rhs"}),
    "OdeTrajectory": cls(ACCESSOR, "t = p.symbol('t'); o = T.ode_integrate_rk4(T.ODE([x], [-x], t), [1.0], 0.0, 0.1)", {
        "y_final": "o.y_final()", "t": "o.t", "y": "o.y", "t_final": "o.t_final"}),
    "Port": cls(ACCESSOR, "o = T.resistor('R1', p.integer(10))['component'].ports()[0]", {
        "name": "o.name", "potential": "o.potential", "flow": "o.flow"}),
    "Component": cls(ACCESSOR, "o = T.resistor('R1', p.integer(10))['component']", {
        "ports": "o.ports()", "port": "o.port('R1.p')", "name": "o.name", "n_ports": "o.n_ports",
        "n_equations": "o.n_equations"}),
    "SensitivitySystem": cls(ACCESSOR, "t, a = p.symbol('t'), p.symbol('a'); o = T.sensitivity_system(T.ODE([x], [-a * x], t), [a])", {
        "extended_ode": "o.extended_ode", "original_dim": "o.original_dim", "n_params": "o.n_params"}),
    "Event": cls(BUILDER, "o = T.Event.new('hit', x, [(y, -y)])", {
        "new": "T.Event.new('hit', x, [(y, -y)])", "rising": "o.rising()", "falling": "o.falling()"}),
    "HybridODE": cls(ACCESSOR, "t = p.symbol('t'); o = T.HybridODE.new(T.ODE([x, y], [y, -x], t))", {
        "new": "T.HybridODE.new(T.ODE([x, y], [y, -x], t))", "add_event": "o.add_event(T.Event.new('hit', x, [(y, -y)]))",
        "guards": "o.guards()", "n_events": "o.n_events"}),
    "CompiledFn": cls("one evaluation of a compiled program per point: linear in the points given",
                      "o = T.compile_expr(x * y + 1, [x, y])", {
        "call_batch_raw": ("o.call_batch_raw([1.0, 2.0, 3.0, 4.0], 2, 2)", "list(r) == [4.0, 9.0]"),
        "call_batch_raw_par": ("o.call_batch_raw_par([1.0, 2.0, 3.0, 4.0], 2, 2)", "list(r) == [4.0, 9.0]"),
        "n_inputs": "o.n_inputs", "tier": "o.tier"}),
    "ArbBall": cls("a ball of at most 2^24 bits (refused past it): its parts are read or copied; the elementary "
                   "functions, whose cost grows with the precision, are long entries", "o = T.ArbBall(0.5, 1e-10)", {
        "ArbBall": "T.ArbBall(2.0, prec=2**24)", "contains": "T.ArbBall(2.0, prec=2**24).contains(2.0)", "mid": "o.mid",
        "rad": "o.rad", "lo": "o.lo", "hi": "o.hi", "is_exact": "o.is_exact"}),
    "PrimitiveRegistry": cls("a fixed table of the registered primitives (a few hundred names)", "o = T.PrimitiveRegistry()", {
        "PrimitiveRegistry": "T.PrimitiveRegistry()", "default_registry": "T.PrimitiveRegistry.default_registry()",
        "capabilities": "o.capabilities('sin')", "is_registered": ("o.is_registered('sin')", "r is True"),
        "coverage_report": "o.coverage_report()", "coverage_report_markdown": "o.coverage_report_markdown()"}),
    "Enclosure": cls(ACCESSOR, "o = T.bound_on_box(x * x, [(x, 0.0, 1.0)])", {
        "contains": "o.contains(0.5)", "lower": "o.lower", "upper": "o.upper", "width": "o.width",
        "subdivisions": "o.subdivisions", "budget_exhausted": "o.budget_exhausted"}),
    "BoundsSupport": cls(ACCESSOR, "o = T.bounds_supported(T.sin(x))", {
        "as_dict": "o.as_dict()", "supported": "o.supported", "blocker": "o.blocker", "functions": "o.functions",
        "detail": "o.detail"}),
    "PositivityCertificate": cls(ACCESSOR + "; verify re-expands one identity of the certificate's size",
                                 "o = T.sos_decompose(x**2 - 2 * x + 1, [x])", {
        "verify": ("o.verify()", "r is True"), "to_lean": "o.to_lean()", "kind": "o.kind", "degree": "o.degree",
        "num_squares": "o.num_squares", "identity": "o.identity", "claim": "o.claim", "log": "o.log",
        "expression": "o.expression"}),
    "GbPoly": cls(ACCESSOR, "o = T.expr_to_gbpoly(x**2 + 3 * x * y, [x, y])", {
        "variables": "o.variables()", "terms": "o.terms()", "to_expr": "o.to_expr()", "is_zero": "o.is_zero",
        "n_vars": "o.n_vars", "n_terms": ("o.n_terms", "r == 2")}),
    "RosenfeldGroebnerResult": cls(ACCESSOR, "t = p.symbol('t'); dx = p.symbol('dx'); "
                                   "o = T.rosenfeld_groebner(T.DAE.new([dx - x], [x], [dx], t), max_prolong_rounds=1)", {
        "working_dae": "o.working_dae()", "variables": "o.variables()", "final_basis": "o.final_basis()",
        "consistent": "o.consistent", "truncated": "o.truncated", "prolongation_rounds": "o.prolongation_rounds"}),
    "ParametricRosenfeldGroebnerResult": cls(ACCESSOR, "t, a = p.symbol('t'), p.symbol('a'); dx = p.symbol('dx'); "
                                             "o = T.rosenfeld_groebner(T.DAE.new([dx - a * x], [x], [dx], t), max_prolong_rounds=1, params=[a])", {
        "working_dae": "o.working_dae()", "variables": "o.variables()", "parameters": "o.parameters()",
        "final_basis": "o.final_basis()", "consistent": "o.consistent", "truncated": "o.truncated",
        "prolongation_rounds": "o.prolongation_rounds", "minimal_prolongation_rounds": "o.minimal_prolongation_rounds"}),
    "DaeIndexReduction": cls(ACCESSOR, "t = p.symbol('t'); dx = p.symbol('dx'); o = T.dae_index_reduce(T.DAE.new([dx - x], [x], [dx], t))", {
        "dae": "o.dae()", "rosenfeld_groebner_result": "o.rosenfeld_groebner_result()",
        "used_pantelides": "o.used_pantelides", "used_rosenfeld_groebner": "o.used_rosenfeld_groebner"}),
    "PrimaryComponent": cls(ACCESSOR, "o = T.primary_decomposition([x * y], [x, y])[0]", {
        "primary": "o.primary()", "associated_prime": "o.associated_prime()"}),
    "RegularChain": cls(ACCESSOR, "o = T.triangularize([x**2 - 1, y - x], [x, y])[0]", {
        "polys": "o.polys()", "variables": "o.variables()", "to_exprs": "o.to_exprs()", "n_vars": ("o.n_vars", "r == 2")}),
    "CertifiedSolution": cls(ACCESSOR, "o = T.solve_numerical([x * x - 4], [x])[0]", {
        "enclosures": "o.enclosures()", "to_dict": "o.to_dict()", "coordinates": "o.coordinates",
        "max_residual": "o.max_residual", "smale_alpha": "o.smale_alpha", "smale_certified": "o.smale_certified"}),
    "DiophantineSolution": cls(ACCESSOR, "o = T.diophantine(x**2 - 2 * y**2 - 1, [x, y])", {
        "kind": "o.kind", "parametric": "o.parametric", "points": "o.points", "parameter": "o.parameter",
        "pell_d": "o.pell_d", "pell_n": "o.pell_n", "fundamental": "o.fundamental", "pell_particular": "o.pell_particular",
        "pell_unit": "o.pell_unit"}),
    "RootInterval": cls(ACCESSOR, "o = T.real_roots(x**2 - 2, x)[1]", {
        "lo_exact": "o.lo_exact()", "hi_exact": "o.hi_exact()", "lo": ("o.lo", "r <= 2 ** 0.5"),
        "hi": ("o.hi", "r >= 2 ** 0.5")}),
    "MultiPolyFp": cls(ACCESSOR, "o = T.modular_reduce(T.MultiPoly.from_symbolic(3 * x * y**2 + 5, [x, y]), 7)", {
        "terms": "o.terms", "modulus": ("o.modulus", "r == 7"), "is_zero": "o.is_zero", "total_degree": "o.total_degree"}),
    "DirichletChi": cls(SMALL_FIELD, "o = T.DirichletChi(15)", {
        "DirichletChi": "T.DirichletChi(15)", "eval": ("o.eval(2)", "r == 1"), "conductor": "o.conductor"}),
}

CAPPED_GROUP = "listing is refused above the element cap (GROUP_MAX_ELEMENT_CAP, 100000 elements)"
CLASSES["PermutationGroup"]["members"]["elements"] = ("T.PermutationGroup.symmetric(8).elements()", "len(r) == 40320")
CLASSES["PermutationGroup"]["reason"] += "; elements: " + CAPPED_GROUP
CLASSES["ConjugacyClasses"]["members"]["ConjugacyClasses"] = (
    "T.ConjugacyClasses(T.PermutationGroup.symmetric(8), cap=200000)", "len(r.classes()) == 22")
CLASSES["ConjugacyClasses"]["reason"] += "; the constructor lists at most the hard ceiling of 200000 elements"
CLASSES["CharacterTable"]["members"]["CharacterTable"] = ("T.CharacterTable(T.PermutationGroup.symmetric(8), cap=200000)",
                                                          "len(r.degrees()) == 22")
CLASSES["CharacterTable"]["members"]["from_classes"] = (
    "T.CharacterTable.from_classes(T.ConjugacyClasses(T.PermutationGroup.symmetric(8), cap=200000))", "len(r.degrees()) == 22")
CLASSES["CharacterTable"]["reason"] += "; the constructors work on classes of at most 200000 elements (the hard ceiling)"
CLASSES["LinearCode"]["members"].update({
    "weight_distribution": "T.LinearCode.from_generator(T.GfMatrix(F2, CODE20)).weight_distribution()",
    "minimum_distance": "T.LinearCode.from_generator(T.GfMatrix(F2, CODE20)).minimum_distance()",
    "weight_enumerator": "T.LinearCode.from_generator(T.GfMatrix(F2, CODE20)).weight_enumerator()"})
CLASSES["LinearCode"]["make"] += ("; import random; _r = random.Random(2); CODE20 = [[int(i == j) for j in range(20)] "
                                  "+ [_r.randint(0, 1) for _ in range(40)] for i in range(20)]")
CLASSES["LinearCode"]["reason"] += ("; the enumerations are refused past 67108864 coordinate updates "
                                    "(here a [60, 20] code, 2^20 codewords)")
CLASSES["FpGroup"] = cls(
    "the presentation's own data, linear in the relators; the multiplication table is of a group of at most the "
    "default coset cap", "o = T.FpGroup(['a', 'b'], ['a^2', 'b^3', '(ab)^7', '(a*b^-1*a*b)^4'])", {
        "FpGroup": "T.FpGroup(['a', 'b'], ['a^2', 'b^3', '(ab)^3'])", "free": "T.FpGroup.free(3)",
        "generator": "o.generator(0)", "generators": "o.generators", "rank": "o.rank", "relators": "o.relators",
        "relation_matrix": "o.relation_matrix()", "multiplication_table": ("o.multiplication_table()", "len(r) == 168")})
CLASSES["MatGroup"] = cls(
    "named generators and orbit walks refused above the orbit cap of 4096 points or q above 4096; accessors",
    "o = T.MatGroup.general_linear(F3, 2)", {
        "MatGroup": "T.MatGroup(F3, 2, [T.GfMatrix(F3, [[1, 1], [0, 1]])])",
        "general_linear": "T.MatGroup.general_linear(F2, 12)", "special_linear": "T.MatGroup.special_linear(F2, 12)",
        "symplectic": "T.MatGroup.symplectic(F2, 6)", "singer_cycle": "T.MatGroup.singer_cycle(F2, 12)",
        "trivial": "T.MatGroup.trivial(F2, 12)", "generators": "o.generators()", "identity": "o.identity()",
        "with_budget": "o.with_budget(1000)", "random_element": "o.random_element(5)",
        "elements": ("T.MatGroup.general_linear(F3, 3).elements(cap=10**6)", "len(r) == 11232"),
        "vector_orbit": "T.MatGroup.singer_cycle(F2, 12).vector_orbit(T.GfMatrix(F2, [[1] + [0] * 11]))",
        "vector_orbits": "T.MatGroup.singer_cycle(F2, 12).vector_orbits()",
        "projective_orbit": "T.MatGroup.singer_cycle(F3, 7).projective_orbit(T.GfMatrix(F3, [[1] + [0] * 6]))",
        "projective_orbits": "T.MatGroup.singer_cycle(F3, 7).projective_orbits()",
        "projective_points": "T.MatGroup.trivial(F3, 7).projective_points()",
        "nonzero_vectors": ("T.MatGroup.trivial(F2, 12).nonzero_vectors()", "len(r) == 4095"),
        "permutation_action_on_vectors": "T.MatGroup.general_linear(F2, 12).permutation_action_on_vectors()",
        "permutation_action_on_projective_points": "T.MatGroup.general_linear(F3, 7).permutation_action_on_projective_points()",
        "commutant_basis": "T.MatGroup.trivial(F3, 16).commutant_basis()",
        "degree": "o.degree", "field": "o.field", "budget": "o.budget", "is_trivial": "o.is_trivial"})
CLASSES["MatrixGroup"] = cls(
    "closed-form orders and one membership test; the action is refused past 256 candidate matrices (the "
    "element list, refused past 4194304, is a long entry)",
    "o = T.MatrixGroup.general_linear(F2, 4)", {
        "general_linear": "T.MatrixGroup.general_linear(F2, 4)", "special_linear": "T.MatrixGroup.special_linear(F3, 3)",
        "symplectic": "T.MatrixGroup.symplectic(F2, 2)", "contains": "o.contains(T.GfMatrix.identity(F2, 4))",
        "permutation_action": "T.MatrixGroup.general_linear(F2, 3).permutation_action()",
        "kind": "o.kind", "degree": "o.degree", "field": "o.field", "order": ("o.order", "r == 20160")})
CLASSES["GfMatrix"] = cls(
    "the matrix's shape, capped at 2^32 entries and by the memory admission: entry access and the entry-wise "
    "operations are linear in the entries (over an extension field, where each entry is an allocation, made and "
    "visited with the budget polled from 2^19 entries on); zeros, the eliminations and the constructors, which "
    "read the entries from Python lists of any length, are long entries",
    "o = T.GfMatrix(F3, [[1, 2, 0], [2, 2, 1], [0, 1, 1]])", {
        "identity": "T.GfMatrix.identity(F3, 3)",
        "shape": "o.shape()", "entry": "o.entry(0, 1)", "set_entry": "o.set_entry(0, 0, 1)", "to_list": "o.to_list()",
        "is_zero": "o.is_zero()", "add": "o.add(o)", "sub": "o.sub(o)", "neg": "o.neg()", "scalar_mul": "o.scalar_mul(2)",
        "transpose": "o.transpose()", "nrows": "o.nrows", "ncols": "o.ncols", "field": "o.field"})


LAWS = "a fixed law family: closed forms of bounded size, verified by a quadrature at a capped precision"
CLASSES["Distribution"] = cls(LAWS, "D = T.Gamma(p.rational(7, 2), p.integer(2)); B = T.Binomial(p.integer(10), p.rational(1, 3))", {
    "params": "D.params()", "support": "D.support()", "constraints": "D.constraints()", "kind": "D.kind",
    "pdf": "D.pdf(x)", "cdf": "T.Gamma(p.integer(3), p.integer(2)).cdf(x)",
    "quantile": ("T.Uniform(p.integer(0), p.integer(1)).quantile(p.rational(1, 3))", "r == p.rational(1, 3)"),
    "mean": ("D.mean()", "T.eval_expr(r, {}) == 7.0"), "variance": "D.variance()", "moment": "D.moment(12)",
    "cumulant": "D.cumulant(6)", "factorial_moment": "B.factorial_moment(12)", "skewness": "D.skewness()",
    "excess_kurtosis": "D.excess_kurtosis()", "entropy": "D.entropy()",
    "characteristic_function": "D.characteristic_function(x)", "moment_generating_function": "D.moment_generating_function(x)",
    "cumulant_generating_function": "D.cumulant_generating_function(x)",
    "probability_generating_function": "B.probability_generating_function(x)"})
FUNCTIONS.update({
    "kl_divergence": (LAWS, "T.kl_divergence(T.Normal(p.integer(0), p.integer(1)), T.Normal(p.integer(1), p.integer(2)))", None),
    "cross_entropy": (LAWS, "T.cross_entropy(T.Normal(p.integer(0), p.integer(1)), T.Normal(p.integer(1), p.integer(2)))", None),
    "mutual_information_independent": (LAWS, "T.mutual_information_independent(T.Normal(p.integer(0), p.integer(1)), T.Normal(p.integer(1), p.integer(2)))", None),
    "expectation_affine": (LINEAR, "T.expectation_affine(2 * x + 3 * y + 1, [(x, T.Normal(p.integer(0), p.integer(1))), (y, T.Exponential(p.integer(2)))])",
                           "T.eval_expr(r, {}) == 2.5"),
    "variance_affine_independent": (LINEAR, "T.variance_affine_independent(2 * x + 3 * y, [(x, T.Normal(p.integer(0), p.integer(1))), (y, T.Exponential(p.integer(2)))])", None),
    "solve_linear_recurrence_homogeneous": ("a recurrence of order at most 2 with constant coefficients: one fixed closed form",
                                            "T.solve_linear_recurrence_homogeneous(y, [(-1, 1), (-1, 1), (1, 1)], [p.integer(0), p.integer(1)])", None),
    "sensitivity_system": ("one Jacobian of the right-hand sides: linear in states times parameters times the DAG size",
                           "T.sensitivity_system(T.ODE([x], [-y * x], z), [y])", None),
    "adjoint_system": ("one Jacobian of the right-hand sides, transposed: linear in states squared times the DAG size",
                       "T.adjoint_system(T.ODE([x, y], [y, -x], z), [p.integer(1), p.integer(0)])", None),
})


CLASSES.update({
    "AcausalSystem": cls("appends or joins ports and flattens a system of the components given: linear in their equations",
                         "S = T.AcausalSystem(p); R = T.resistor('R1', p.integer(10))['component']; V = T.voltage_source('V1', p.integer(5))['component']", {
        "AcausalSystem": "T.AcausalSystem(p)", "add_component": "S.add_component(R)",
        "connect": "S.connect(R.port('R1.p'), V.port('V1.p'))",
        "flatten": "(S.add_component(R), S.add_component(V), S.connect(R.port('R1.p'), V.port('V1.p')), S.flatten(z))[3]"}),
    "Assumptions": cls("a set of a few predicates; simplify is the DAG-linear simplifier under them (shown on the nested DAG)",
                       "A = T.Assumptions(p); A.refine(p.gt(x, p.integer(0)))", {
        "Assumptions": "T.Assumptions(p)", "refine": "A.refine(p.gt(y, p.integer(0)))", "is_positive": ("A.is_positive(x)", "r is True"),
        "simplify": "A.simplify(E)", "predicates": "A.predicates"}),
    "CompileCache": cls("a table of at most 4096 compiled functions: lookups and counters; compile is a long entry",
                        "C = T.CompileCache(); C.compile(x + y, [x, y])", {
        "contains": ("C.contains(x + y, [x, y])", "r is True"), "clear": "C.clear()", "stats": "C.stats()", "len": "C.len",
        "is_empty": "C.is_empty", "max_entries": ("C.max_entries", "r == 4096")}),
    "ComplexBall": cls("ball arithmetic at the default 256 bits: O(1); the high-precision calls are long entries",
                       "o = T.ComplexBall(0.5, 0.25)", {
        "ComplexBall": "T.ComplexBall(1.0, 2.0)", "from_midpoint_radius": "T.ComplexBall.from_midpoint_radius(0.0, 1e-9, 1.0, 1e-9)",
        "real_interval": "o.real_interval()", "imag_interval": "o.imag_interval()", "contains": "o.contains(0.5, 0.25)",
        "contains_zero": "o.contains_zero()", "overlaps": "o.overlaps(o)", "value": ("o.value()", "r == 0.5 + 0.25j"),
        "conjugate": "o.conjugate()", "midpoint_real": "o.midpoint_real", "midpoint_imag": "o.midpoint_imag",
        "radius_real": "o.radius_real", "radius_imag": "o.radius_imag", "accuracy_bits": "o.accuracy_bits",
        "precision": "o.precision", "is_indeterminate": "o.is_indeterminate", "is_exact": "o.is_exact"}),
    "DAE": cls(ACCESSOR, "t = p.symbol('t'); o = T.DAE.new([y - x], [x], [y], t)", {
        "new": "T.DAE.new([y - x], [x], [y], t)", "equations": "o.equations()", "variables": "o.variables()",
        "derivatives": "o.derivatives()", "n_equations": "o.n_equations", "n_variables": "o.n_variables",
        "time_var": "o.time_var", "index": "o.index"}),
    "Divisor": cls("a divisor of a few places on a genus-one curve: arithmetic of its terms; riemann_roch is a long entry",
                   "F = T.FunctionField.hyperelliptic([1, 0, 0, 1]); o = T.Divisor(F, [(T.Place.infinity(), 3), (T.Place.finite(0, 1), 1)])", {
        "Divisor": "T.Divisor(F, [(T.Place.infinity(), 2)])", "zero": "T.Divisor.zero(F)", "support": "o.support()",
        "terms": "o.terms()", "coefficient": ("o.coefficient(T.Place.infinity())", "r == 3"), "involution": "o.involution()",
        "divisor_class": "T.Divisor(F, [(T.Place.finite(0, 1), 1), (T.Place.infinity(), -1)]).divisor_class()",
        "field": "o.field", "degree": ("o.degree", "r == 4"), "is_zero": "o.is_zero", "is_effective": "o.is_effective"}),
    "DivisorClass": cls("a reduced Mumford pair on a curve of small genus: Cantor steps of the genus's size",
                        "F = T.FunctionField.hyperelliptic([1, 0, 0, 1]); o = T.DivisorClass.of(T.Divisor(F, [(T.Place.finite(0, 1), 1), (T.Place.infinity(), -1)]))", {
        "of": "T.DivisorClass.of(T.Divisor(F, [(T.Place.finite(0, 1), 1), (T.Place.infinity(), -1)]))",
        "identity": "T.DivisorClass.identity(F)", "mumford_u": "o.mumford_u()", "mumford_v": "o.mumford_v()",
        "reduced_divisor": "o.reduced_divisor()", "is_torsion": "o.is_torsion()", "field": "o.field",
        "is_identity": "o.is_identity", "weight": "o.weight"}),
    "Expr": cls(ACCESSOR + "; pow_expr builds one node", "o = x + 1", {
        "node": "E.node()", "node_tag": "E.node_tag()", "pow_expr": "o.pow_expr(y)"}),
    "ExprPool": CLASSES["ExprPool"],
    "FunctionField": cls("a curve of genus one: its own coefficients, a point check, a divisor of one place",
                         "o = T.FunctionField.hyperelliptic([1, 0, 0, 1])", {
        "curve": "o.curve()", "normalisation": "o.normalisation()", "contains_point": ("o.contains_point(0, 1)", "r is True"),
        "is_branch_point": ("o.is_branch_point(-1)", "r is True"), "canonical_divisor": "o.canonical_divisor()",
        "is_principal": "o.is_principal(T.Divisor.zero(o))", "genus": ("o.genus", "r == 1"), "is_imaginary": "o.is_imaginary",
        "curve_degree": "o.curve_degree", "is_normalised": "o.is_normalised"}),
    "GroebnerBasis": cls(ACCESSOR + "; reduce and contains of a small polynomial are one normal form of its size",
                         "o = T.GroebnerBasis.compute([x * x - 2, y - x], [x, y])", {
        "variables": "o.variables()", "polynomials": "o.polynomials()", "to_exprs": "o.to_exprs()",
        "eliminate": "o.eliminate([y])",
        "order": "o.order"}),
    "Lattice": cls(ACCESSOR + "; the named lattices of fixed rank are tables", "o = T.Lattice.e8()", {
        "e8": "T.Lattice.e8()", "leech": "T.Lattice.leech()", "gram_matrix": "o.gram_matrix()", "basis": "o.basis()",
        "covolume": ("o.covolume()", "abs(r - 1.0) < 1e-12"), "rank": ("o.rank", "r == 8"), "ambient_dimension": "o.ambient_dimension",
        "is_integral": "o.is_integral", "is_even": "o.is_even"}),
    "Matrix": cls("entry access and entry-wise builders: linear in the entries (not simplified)",
                  "o = T.Matrix([[x, y], [z, x]])", {
        "Matrix": "T.Matrix([[x, y], [z, x]])", "from_rows": "T.Matrix.from_rows([[x, y], [z, x]])", "shape": "o.shape()",
        "get": "o.get(0, 1)", "to_list": "o.to_list()", "transpose": "o.transpose()", "trace": "o.trace()",
        "scalar_mul": "o.scalar_mul(y)", "rows": "o.rows", "cols": "o.cols"}),
    "ModularRecurrence": cls(
        "the order J and the degree, not capped (the constructor, which reads them, and coeffs, which writes them "
        "back, are long entries): initial copies the J initial values and rhs the coefficients of b(n), polling "
        "as the list conversions do, and order, degree, start and is_homogeneous read the object in one pass at "
        "most; at order 4 * 10^6 initial takes 0.13 s, a twentieth of what the constructor took to read them "
        "(called here at order 10^6)",
        "o = T.ModularRecurrence([[1]] * 10 ** 6 + [[-1]], [0] * 10 ** 6)", {
        "rhs": "o.rhs()", "initial": ("o.initial()", "len(r) == 10 ** 6"), "order": ("o.order", "r == 10 ** 6"),
        "degree": "o.degree", "start": "o.start", "is_homogeneous": "o.is_homogeneous"}),
    "MultiPoly": cls(ACCESSOR + "; content and primitive part are one pass over the terms",
                     "o = T.MultiPoly.from_symbolic(6 * x**2 - 4 * y, [x, y])", {
        "integer_content": ("o.integer_content()", "r == '2'"), "primitive_part": "o.primitive_part()", "is_zero": "o.is_zero",
        "total_degree": "o.total_degree"}),
    "NumberField": cls("a field of degree 4 and its elements: tables of the degree's size; the large ones are long entries",
                       "o = T.NumberField([-2, 0, 0, 0, 1])", {
        "with_variable": "o.with_variable('b')", "generator": "o.generator()", "zero": "o.zero()", "one": "o.one()",
        "element": "o.element([1, 2, 3])", "degree": ("o.degree", "r == 4"), "defining_polynomial": "o.defining_polynomial",
        "cyclotomic_order": "o.cyclotomic_order", "variable": "o.variable"}),
    "ODE": cls(ACCESSOR + "; simplify_rhs is the DAG-linear simplifier", "t = p.symbol('t'); o = T.ODE([x, y], [y, -x], t)", {
        "ODE": "T.ODE([x], [-x], t)", "new": "T.ODE.new([x], [-x], t)", "with_ic": "o.with_ic(x, p.integer(1))",
        "state_vars": "o.state_vars()", "derivatives": "o.derivatives()", "rhs": "o.rhs()", "is_autonomous": "o.is_autonomous()",
        "simplify_rhs": "T.ODE([x], [E], t).simplify_rhs()", "order": "o.order"}),
    "ParametricGbPoly": cls(ACCESSOR, "a = p.symbol('a'); o = T.ParametricGroebnerBasis.compute([a * x - 1], [x], [a]).polynomials()[0]", {
        "variables": "o.variables()", "parameters": "o.parameters()", "terms": "o.terms()", "to_expr": "o.to_expr()",
        "specialize": "o.specialize([2])", "is_zero": "o.is_zero", "n_vars": "o.n_vars", "n_params": "o.n_params",
        "n_terms": "o.n_terms"}),
    "ParametricGroebnerBasis": cls(ACCESSOR, "a = p.symbol('a'); o = T.ParametricGroebnerBasis.compute([a * x - 1, y - x], [x, y], [a])", {
        "variables": "o.variables()", "parameters": "o.parameters()", "conditions": "o.conditions()",
        "vanishing_conditions": "o.vanishing_conditions([0])", "is_regular_at": ("o.is_regular_at([2])", "r is True"),
        "polynomials": "o.polynomials()", "to_exprs": "o.to_exprs()", "eliminate": "o.eliminate([x])", "order": "o.order",
        "n_params": "o.n_params"}),
    "Quaternion": cls("four components of one pool: each member builds or simplifies expressions of their size (DAG-linear)",
                      "o = T.Quaternion(x, y, z, p.integer(1))", {
        "Quaternion": "T.Quaternion(E, E, E, E)", "identity": "T.Quaternion.identity(p)",
        "from_axis_angle": "T.Quaternion.from_axis_angle((p.integer(0), p.integer(0), p.integer(1)), x)",
        "from_rotation_matrix": "T.Quaternion.from_rotation_matrix(T.Matrix([[p.integer(1), p.integer(0), p.integer(0)], [p.integer(0), p.integer(1), p.integer(0)], [p.integer(0), p.integer(0), p.integer(1)]]))",
        "components": "o.components()", "vector_part": "o.vector_part()", "conjugate": "o.conjugate()",
        "norm_squared": "T.Quaternion(E, E, E, E).norm_squared()", "norm": "T.Quaternion(E, E, E, E).norm()",
        "inverse": "T.Quaternion(p.integer(1), p.integer(2), p.integer(0), p.integer(0)).inverse()",
        "normalize": "T.Quaternion(p.integer(1), p.integer(2), p.integer(0), p.integer(0)).normalize()",
        "rotate": "o.rotate((x, y, z))", "to_rotation_matrix": "o.to_rotation_matrix()", "to_axis_angle": "T.Quaternion(p.integer(1), p.integer(2), p.integer(0), p.integer(0)).to_axis_angle()",
        "simplify": "T.Quaternion(E, E, E, E).simplify()", "w": "o.w", "x": "o.x", "y": "o.y", "z": "o.z"}),
    "RationalFunction": cls(ACCESSOR, "o = T.RationalFunction.from_symbolic(x, x + 1, [x])", {
        "RationalFunction": "T.RationalFunction(T.MultiPoly.from_symbolic(x, [x]), T.MultiPoly.from_symbolic(x + 1, [x]))",
        "numer": "o.numer()", "denom": "o.denom()", "is_zero": "o.is_zero"}),
    "SiegelMatrix": cls("a genus-two matrix at the default precision: entry copies and one ball Cholesky of fixed size",
                        "o = T.SiegelMatrix(2, [1j, 0.1, 0.1, 1j])", {
        "SiegelMatrix": "T.SiegelMatrix(2, [1j, 0.1, 0.1, 1j])", "from_upper_triangle": "T.SiegelMatrix.from_upper_triangle(2, [1j, 0.1, 1j])",
        "genus_one": "T.SiegelMatrix.genus_one(1j)", "entry": "o.entry(0, 1)", "entries": "o.entries()",
        "genus": ("o.genus", "r == 2")}),
    "Telescoping2dCertificate": cls(ACCESSOR + "; the boundary verdict evaluates the certificate at the box's faces",
                                    "n, j, k = (p.symbol(s, T.Domain.Integer) for s in 'njk'); B = lambda a, b: p.func('binomial', [a, b]); o = T.telescope2d(B(n, j) * B(n, k), n, j, k)", {
        "boundary_status": "o.boundary_status(p.integer(0), n, p.integer(0), n)", "order": "o.order", "coeffs": "o.coeffs",
        "cert1": "o.cert1", "cert2": "o.cert2"}),
    "TelescopingMdCertificate": cls(ACCESSOR + "; the boundary verdict evaluates the certificate at the box's faces",
                                    "n, k = (p.symbol(s, T.Domain.Integer) for s in 'nk'); o = T.telescope_md(p.func('binomial', [n, k]), n, [k])", {
        "boundary_status": "o.boundary_status([(p.integer(0), n)])", "certs": "o.certs()", "coeffs": "o.coeffs()", "order": "o.order"}),
    "UniPoly": cls(ACCESSOR, "o = T.UniPoly.from_symbolic(x**3 - 1, x)", {
        "degree": "o.degree", "is_zero": "o.is_zero", "leading_coeff": "o.leading_coeff"}),
    "FunctionFieldElement": CLASSES["FunctionFieldElement"],
    "Fps": cls(BUILDER, "", {"zero": "T.Fps.zero()", "x": "T.Fps.x()", "constant": "T.Fps.constant(3)"}),
})
# The precision is capped at 2^20 bits (E-THETA-003 past it): at the cap
# each of these is one ball operation.
CLASSES["ComplexBall"]["members"].update({
    "sqrt": ("T.ComplexBall(0.5, 0.25, prec=2**20).sqrt()", "abs(r.value() ** 2 - (0.5 + 0.25j)) < 1e-15"),
    "pi": ("T.ComplexBall.pi(prec=2**20)", "r.value() == math.pi"),
})
CLASSES["ComplexBall"]["reason"] += ("; sqrt and pi at the precision cap (2^20 bits, refused past it) are one ball "
                                     "operation each, under 0.1 s")
# The genus is capped at 6 (E-THETA-004 past it) and the precision at 2^20
# bits: the tests are a fixed set of ball comparisons and one Cholesky of a
# 6 x 6 matrix.
_SIEGEL6 = "T.SiegelMatrix(6, [(1e-3j if i == j else 0.1 / (1 + abs(i - j))) for i in range(6) for j in range(6)], prec=2**20)"
CLASSES["SiegelMatrix"]["members"]["in_siegel_upper_half_space"] = (_SIEGEL6 + ".in_siegel_upper_half_space(prec=2**20)", "r is True")
CLASSES["SiegelMatrix"]["reason"] += "; the upper-half-space test at the genus cap 6 and 2^20 bits is one ball Cholesky of 6 x 6"
FUNCTIONS["siegel_is_reduced"] = ("genus capped at 6 and precision at 2^20 bits (refused past them): a fixed set of ball "
                                  "comparisons of the matrix's entries", f"T.siegel_is_reduced({_SIEGEL6}, prec=2**20)", "r is False")
FUNCTIONS["partition_number"] = ("n <= 10^6 (refused past it): one value at the cap, a few milliseconds",
                                 "T.partition_number(10**6)", "len(str(r)) == 1108 and str(r).startswith('14716849863582')")
FUNCTIONS["puiseux_series"] = ("the expansion stops at a fixed work ceiling (refused past it, never a shorter series): "
                               "about 0.3 s at the ceiling",
                               "T.puiseux_series(p.add([T.sqrt(x) ** i / (1 - x) for i in range(1, 60)]), x, 0, 100)",
                               "r.ramification == 2")
CLASSES["FunctionFieldElement"]["members"]["divisor"] = "o.divisor()"
CLASSES["PermutationGroup"]["members"]["PermutationGroup"] = None  # a long entry (long_calls)
del CLASSES["PermutationGroup"]["members"]["PermutationGroup"]


FUNCTIONS.update({
    "euler_number": ("n <= 20000, the cap of the function: at most 0.2 s at the cap", "T.euler_number(20000)", "r > 0"),
    "laplace_transform": ("a table rule per term: linear in the terms, derivative orders capped",
                          "T.laplace_transform(p.add([T.exp(p.integer(i) * x) for i in range(1, 200)]), x, y)", None),
})
FUNCTIONS["nt_discrete_log"] = ("baby steps and giant steps in a group of order below 2^64 with no prime factor above 2^42: "
                                "at most about 2^21 steps", "T.nt_discrete_log(13, 2, 1000003)", "pow(2, int(r), 1000003) == 13")
CLASSES["FunctionField"]["members"]["FunctionField"] = "T.FunctionField([[random.Random(4).randint(-99, 99) for _ in range(300)], [], [1]])"
CLASSES["FunctionField"]["members"]["hyperelliptic"] = "T.FunctionField.hyperelliptic([random.Random(4).randint(-99, 99) for _ in range(300)] + [1])"
CLASSES["FunctionField"]["make"] += "; import random"
CLASSES["FunctionField"]["reason"] += "; the constructors normalise the given coefficients, polynomial in their number"
CLASSES["FpGroup"]["members"]["abelian_invariants"] = (
    "T.FpGroup([f'g{i}' for i in range(160)], [' * '.join(f'g{(7 * i + 3 * j) % 160}^{(i + j) % 9 + 1}' for j in range(60)) for i in range(160)]).abelian_invariants()",
    None)
CLASSES["FpGroup"]["reason"] += "; the abelianisation is a Smith form of the relation matrix (160 x 160 here)"
CLASSES["NumberField"]["members"]["polynomial_discriminant"] = (
    "T.NumberField([1, 1] + [0] * 1022 + [1]).polynomial_discriminant", "r == 1024 ** 1024 - 1023 ** 1023")
CLASSES["NumberField"]["reason"] += "; the discriminant of a degree-1024 polynomial (the degree cap) is one resultant"


# --- every size parameter and its cap -------------------------------------------------------
#
# A bounded entry names each parameter that makes its work grow and the cap
# on it; a call whose parameter has no cap and can run for seconds is a long
# entry of stop_table.py instead. These moved there (each with an input of
# seconds): the number of atoms of satisfiable, the e-graph's input and
# iteration counts, the number of rules of simplify_with, the inputs of
# to_stablehlo, the mapping of subs, the bindings of eval_expr, the
# expression of match_pattern, the integer sizes of nt_jacobi,
# modular_rational_reconstruction and _decimal_to_int, the variates of the
# affine expectations, the order of lower_to_first_order, the states and
# parameters of the sensitivity and adjoint systems, the length of a weight
# enumerator's code, the vectors of the symplectic calls at the qubit cap,
# the matrix of is_symplectic, the exponent of singleton_bound, the terms
# of laplace_transform, the sums of simplify_trig and
# simplify_trig_normal_form (their rules try every pair of a sum's terms) and the expression of bounds_supported (its probe
# evaluates a Taylor model of every node) and the modulus of
# nt_discrete_log (a prime modulus above 2^64 is proved prime before it is
# refused).
for _name in ("satisfiable", "simplify_egraph", "simplify_egraph_with", "simplify_with", "to_stablehlo", "subs",
              "eval_expr", "match_pattern", "nt_jacobi", "modular_rational_reconstruction", "_decimal_to_int",
              "expectation_affine", "variance_affine_independent", "lower_to_first_order", "sensitivity_system",
              "adjoint_system", "symplectic_complement", "symplectic_gram_schmidt", "symplectic_form", "is_symplectic",
              "singleton_bound", "laplace_transform", "simplify_trig", "simplify_trig_normal_form",
              "bounds_supported", "nt_discrete_log"):
    del FUNCTIONS[_name]
# DirichletChi.eval's argument is not capped: a long entry.
del CLASSES["DirichletChi"]["members"]["eval"]
# ExprPool.integer and ExprPool.rational also read numeral texts, whose
# length is not capped: long entries.
for _m in ("integer", "rational"):
    del CLASSES["ExprPool"]["members"][_m]
for _m in ("macwilliams", "is_dual_feasible"):
    del CLASSES["WeightEnumerator"]["members"][_m]
for _m in ("hamming", "from_generator", "LinearCode", "extend"):
    del CLASSES["LinearCode"]["members"][_m]
CLASSES["LinearCode"]["reason"] = ("the code's length and dimension, not capped: the members left here read the "
                                   "matrices the code stores (a code of length 600 answers each in a millisecond); "
                                   "the constructors and extend, which eliminate over the length, and repetition, "
                                   "whose (n - 1) x n parity check over an extension field is an allocation per "
                                   "entry, are long entries; the enumerations are refused past 67108864 "
                                   "coordinate updates (here a [60, 20] code, 2^20 codewords)")
del CLASSES["LinearCode"]["members"]["repetition"]
CLASSES["WeightEnumerator"]["reason"] = ("a distribution of n + 1 numbers: the accessors copy it and evaluate is one "
                                         "pass over it; the constructor, which reads the n + 1 numbers from a list "
                                         "of any length, and the transforms over the length are long entries")
# Arguments read from Python lists (or dicts) whose length has no cap before
# they are read: the calls below read millions of items for seconds (polling
# as they read) and are long entries of stop_table.py; the reasons of their
# classes say so.
del CLASSES["WeightEnumerator"]["members"]["WeightEnumerator"]
for _m in ("from_cycles", "from_cycles_one_based"):
    del CLASSES["Permutation"]["members"][_m]
del CLASSES["MatGroup"]["members"]["MatGroup"]
CLASSES["MatGroup"]["reason"] += "; the constructor, which reads a generator list of any length, is a long entry"
del CLASSES["NumberField"]["members"]["element"]
CLASSES["NumberField"]["reason"] += "; element, which reads a coefficient list of any length, is a long entry"
for _m in ("SiegelMatrix", "from_upper_triangle"):
    del CLASSES["SiegelMatrix"]["members"][_m]
CLASSES["SiegelMatrix"]["reason"] += ("; the constructors, which read an entry list of any length before the genus "
                                      "cap is checked, are long entries")
del CLASSES["ThetaValues"]["members"]["get_characteristic"]
CLASSES["ThetaValues"]["reason"] = (ACCESSOR + "; get_characteristic, which reads bit lists of any length before the "
                                    "genus is checked, is a long entry")
del FUNCTIONS["theta_characteristic_index"]
del CLASSES["FiniteField"]["members"]["with_defining_polynomial"]
CLASSES["FiniteField"]["reason"] += ("; with_defining_polynomial, which reads a coefficient list of any length "
                                     "(trailing zeros do not count towards the degree), is a long entry")
del CLASSES["FpGroup"]["members"]["FpGroup"]
CLASSES["FpGroup"]["reason"] = CLASSES["FpGroup"]["reason"].replace(
    "the presentation's own data, linear in the relators",
    "the stored presentation, linear in its relators (the constructor, which reads and parses relator lists of "
    "any length, is a long entry)")
del CLASSES["Event"]["members"]["new"]
CLASSES["Event"]["reason"] = BUILDER + "; new, which reads a reset list of any length, is a long entry"
for _m in ("FunctionField", "hyperelliptic"):
    del CLASSES["FunctionField"]["members"][_m]
CLASSES["FunctionField"]["reason"] = CLASSES["FunctionField"]["reason"].replace(
    "; the constructors normalise the given coefficients, polynomial in their number",
    "; the constructors, which read coefficient lists of any length and normalise them, are long entries")
del CLASSES["Divisor"]["members"]["Divisor"]
CLASSES["Divisor"]["reason"] += "; the constructor, which reads a term list of any length, is a long entry"
for _m in ("call_batch_raw", "call_batch_raw_par"):
    del CLASSES["CompiledFn"]["members"][_m]
CLASSES["CompiledFn"]["reason"] = ("the compiled function's own fields; the batch calls, whose number of points is "
                                   "not capped, are long entries")
del CLASSES["CompileCache"]["members"]["contains"]
CLASSES["CompileCache"]["reason"] = ("a table of at most 4096 compiled functions: counters and clear; compile and "
                                     "contains, which read an input list of any length, are long entries")
del FUNCTIONS["solve_linear_recurrence_homogeneous"]
# piecewise builds one node over branches as many as the caller gives.
del FUNCTIONS["piecewise"]

_VECTOR = ("two 3-vectors (any other length is refused with TypeError): the sole size is the expression; "
           "the sum of three products visits each DAG node once (the DAGs of tree size 2^40 over x + 1, "
           "sqrt(x + 1), exp(x) and sin(x))")
_CHART = ("a chart of three coordinates and fields of exactly three components (TypeError otherwise): the sole "
          "size is the expression; the derivatives and scale factors visit each DAG node once (the DAGs of "
          "tree size 2^40 over x + 1, sqrt(x + 1), exp(x) and sin(x))")
for _name in ("dot", "cross", "norm"):
    FUNCTIONS[_name] = (_VECTOR,) + FUNCTIONS[_name][1:]
for _name in ("gradient", "divergence", "curl", "laplacian", "vector_laplacian"):
    FUNCTIONS[_name] = (_CHART,) + FUNCTIONS[_name][1:]
FUNCTIONS["symplectic_gram_matrix"] = (
    "n <= 1024 qubits (E-STAB-009 past it): the 2048 x 2048 matrix at the cap", "T.symplectic_gram_matrix(1024)",
    "r.shape() == (2048, 2048)")
for _name in ("matgroup_gl_order", "matgroup_sl_order", "matgroup_sp_order"):
    FUNCTIONS[_name] = ("n <= 16 (E-MATGRP-005 past it) and q below 2^64: a product of at most 16 factors of at "
                        "most 1024 bits, called at both caps",) + FUNCTIONS[_name][1:]
_GENUS = "genus g <= 6 (E-THETA-004 past it): g bits in 64-bit words"
FUNCTIONS["theta_characteristic_bits"] = (_GENUS, "T.theta_characteristic_bits(4095, 6)", "r == ([1] * 6, [1] * 6)")
FUNCTIONS["theta_characteristic_is_even"] = (_GENUS + ": one parity of the bitwise and of the two halves", "T.theta_characteristic_is_even(4095, 6)",
                                             "r in (True, False)")
FUNCTIONS["modular_mignotte_bound"] = (
    "one pass over the terms of its MultiPoly, whose only size is its terms: 20000 terms of 1000 bits take 2 ms "
    "(MultiPoly.from_symbolic, a long entry, takes seconds to build them)",) + FUNCTIONS["modular_mignotte_bound"][1:]
CLASSES["PauliOperator"]["reason"] = "qubits <= 1024 (E-STAB-009 past it): one pass over 2048 bits; called at the cap"
CLASSES["PauliOperator"]["make"] = "o = T.PauliOperator('XZY' * 341 + 'X')"
CLASSES["PauliOperator"]["members"].update({
    "PauliOperator": "T.PauliOperator('XZ' * 512)", "identity": "T.PauliOperator.identity(1024)",
    "from_xz": "T.PauliOperator.from_xz([1, 0] * 512, [0, 1] * 512)",
    "from_symplectic": "T.PauliOperator.from_symplectic([1, 0] * 1024)",
    "hermitian": "T.PauliOperator.hermitian([1, 0] * 512, [0, 1] * 512)", "weight": ("o.weight()", "r == 1024"),
    "symplectic_product": "o.symplectic_product(T.PauliOperator('Z' * 1024))"})
# The stabilizer classes: at most 1024 qubits (E-STAB-009 past it), and any
# number m of generators (dependent ones are allowed). The constructors,
# StabilizerGroup.contains and CssCode.to_stabilizer_code eliminate over the
# generators and the distance searches over 2^dimension combinations: long
# entries. The members left are one pass over the m generators or the k
# logical pairs of n bits; m reaches thousands only through the
# constructor, which checks all m^2 / 2 pairs (3000 generators: 2.5 s).
_STAB = ("qubits n <= 1024 (E-STAB-009 past it), generators m not capped: one pass over the m generators of n "
         "qubits, called at 1024 qubits on 3000 generators (3000 x 2048 bits in 0.1 s; the constructor, which "
         "checks all m^2 / 2 pairs, takes 2.5 s for them and is a long entry)")
_STAB_GENS = ("from stop_table import random_bit_rows; ZR = random_bit_rows(8, 3000, 1024); "
              "PS = [T.PauliOperator.from_xz([0] * 1024, z) for z in ZR]; e = T.PauliOperator('X' * 1024)")
CLASSES["StabilizerGroup"]["reason"] = _STAB
CLASSES["StabilizerGroup"]["make"] = _STAB_GENS + "; o = T.StabilizerGroup(PS)"
del CLASSES["StabilizerGroup"]["members"]["StabilizerGroup"], CLASSES["StabilizerGroup"]["members"]["contains"]
CLASSES["StabilizerGroup"]["members"].update({
    "syndrome": ("o.syndrome(e)", "len(r) == 3000"), "centralizes": "o.centralizes(e)", "check_matrix": "o.check_matrix()",
    "generators": ("o.generators", "len(r) == 3000"), "rank": ("o.rank", "r == 1024"), "qubits": ("o.qubits", "r == 1024")})
CLASSES["StabilizerCode"]["reason"] = (
    _STAB + "; the k <= n logical pairs are read, distance_upper_bound searches 2^(2k) combinations for k <= 10 "
    "and reads the 2k logicals past that; is_logical_error eliminates over the at most n stabilizer rows "
    "(the [[1024, 1023]] code and a code of 3000 generators, of rank 1024)")
CLASSES["StabilizerCode"]["make"] = (_STAB_GENS + "; Q = T.StabilizerCode(PS); "
                                     "o = T.StabilizerCode([T.PauliOperator('Z' * 1024)])")
del CLASSES["StabilizerCode"]["members"]["StabilizerCode"]
CLASSES["StabilizerCode"]["members"].update({
    "syndrome": ("Q.syndrome(e)", "len(r) == 3000"), "is_logical_error": "Q.is_logical_error(e)",
    "distance_upper_bound": "o.distance_upper_bound()", "n": ("o.n", "r == 1024"), "k": ("o.k", "r == 1023"),
    "stabilizer": "Q.stabilizer", "logical_x": ("o.logical_x", "len(r) == 1023"), "logical_z": ("o.logical_z", "len(r) == 1023")})
CLASSES["CssCode"]["reason"] = (
    "n <= 1024 (E-STAB-009 past it), checks not capped: the members left read the checks and the k <= n logical "
    "supports (one pass each; the constructor, to_stabilizer_code and minimum_distance are long entries), "
    "called on the [[1024, 1022]] code of one all-ones check of each type and a code of 3000 Z checks")
CLASSES["CssCode"]["make"] = ("from stop_table import random_bit_rows; ZR = random_bit_rows(8, 3000, 1024); B = T.CssCode(T.GfMatrix(F2, [[0] * 1024]), T.GfMatrix(F2, ZR)); "
                              "o = T.CssCode(T.GfMatrix(F2, [[1] * 1024]), T.GfMatrix(F2, [[1] * 1024]))")
for _m in ("CssCode", "to_stabilizer_code"):
    del CLASSES["CssCode"]["members"][_m]
CLASSES["CssCode"]["members"].update({
    "stabilizer_generators": ("B.stabilizer_generators()", "len(r) == 3001"), "distance_upper_bound": "o.distance_upper_bound()",
    "n": ("o.n", "r == 1024"), "k": ("o.k", "r == 1022"), "x_rank": "o.x_rank", "z_rank": ("B.z_rank", "r == 1024"),
    "hx": "o.hx", "hz": "B.hz", "logical_x_bits": "o.logical_x_bits", "logical_z_bits": "o.logical_z_bits",
    "logical_x": ("o.logical_x", "len(r) == 1022"), "logical_z": ("o.logical_z", "len(r) == 1022")})
CLASSES["Permutation"]["reason"] = ("the degree n, not capped: every member is one pass over the n images, "
                                    "10^7 points in 0.1 s (less than the Python list of their images takes to build); "
                                    "from_cycles and from_cycles_one_based, which read a cycle list of any length "
                                    "(empty cycles too), are long entries")
CLASSES["Permutation"]["members"]["identity"] = ("T.Permutation.identity(10**7)", "r.degree == 10**7")
CLASSES["Word"]["reason"] = ("the letters of the word the members are called on (the constructor, which reads a "
                             "letter list of any length, is a long entry): one pass over them at most")
CLASSES["Word"]["make"] = "o = T.Word([1, 2, -1])"
del CLASSES["Word"]["members"]["Word"]
CLASSES["Distribution"]["reason"] = (LAWS + "; the orders are capped: moment and factorial_moment n <= 12, cumulant "
                                     "n <= 6 (E-PROB-002 past them), each called at its cap")


# --- the exception classes ---------------------------------------------------------------

EXCEPTION_RULE = "an exception class: its constructor stores the message it is given, O(length of the message)"


def exception_classes():
    return [n for n in T.__all__ if isinstance(getattr(T, n), type) and issubclass(getattr(T, n), T.TessarynError)]


# --- the index the tests use -------------------------------------------------------------

def listed_names():
    """The names the bounded table lists explicitly (not the exception rule)."""
    names = set(FUNCTIONS)
    for c, spec in CLASSES.items():
        for m in spec["members"]:
            names.add(c if m == c else f"{c}.{m}")
    return names


NO_CONSTRUCTOR_RULE = "a class made only by other calls: calling it raises TypeError at once"


def no_constructor_classes():
    """The classes of __all__ that Python cannot construct ("No constructor
    defined"): checked by calling each, which fails at once."""
    out = []
    for n in T.__all__:
        c = getattr(T, n)
        if isinstance(c, type) and not issubclass(c, BaseException):
            try:
                c()
            except TypeError as e:
                if "No constructor defined" in str(e):
                    out.append(n)
            except Exception:
                pass
    return out


def covered_names(public):
    """The public names the bounded table covers: those it lists, the
    exception classes with no public member of their own, and the
    constructors of the classes Python cannot construct."""
    names = listed_names()
    for c in exception_classes():
        if not any(n.startswith(c + ".") for n in public):
            names.add(c)
    names.update(no_constructor_classes())
    return names


def _namespace():
    p = T.ExprPool()
    x = p.symbol("x")
    e = x + 1
    for _ in range(40):
        e = e * (p.integer(1) + e)
    dags = [e]
    for base in (T.sqrt(x + 1), T.exp(x), T.sin(x)):
        d = base
        for _ in range(40):
            d = d * (p.integer(1) + d)
        dags.append(d)
    return {"T": T, "p": p, "x": x, "y": p.symbol("y"), "z": p.symbol("z"), "math": math,
            "Fraction": Fraction, "F2": T.FiniteField(2), "F3": T.FiniteField(3), "E": e, "DAGS": dags}


NESTED_DAG_BASES = ("sqrt", "exp", "sin")


def group_names():
    return ["functions", "exceptions", "nested DAGs"] + sorted(CLASSES)


def _timed(call, ns, check):
    best, ok = None, True
    for _ in range(3):
        start = time.perf_counter()
        r = eval(call, ns)
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
        if best <= TARGET:
            break
    if check is not None:
        ns = dict(ns, r=r)
        ok = bool(eval(check, ns)) or f"check failed: {check} with r = {r!r}"
    return best, ok


def run_group(group):
    """(name, best seconds, True or what went wrong) for each call of the group."""
    out = []
    if group == "functions":
        for name, (reason, call, check) in FUNCTIONS.items():
            assert reason
            try:
                took, ok = _timed(call, _namespace(), check)
            except Exception as e:
                took, ok = 0.0, f"{type(e).__name__}: {e}"
            out.append((name, took, ok))
    elif group == "nested DAGs":
        # Each call of the DAG list again, with E the DAG over another base.
        for name, call in DAG_CALLS.items():
            if FUNCTIONS.get(name, (None,))[0] not in (DAG_LINEAR, _VECTOR, _CHART):
                continue  # a long entry now
            for i, base in enumerate(NESTED_DAG_BASES, start=1):
                ns = _namespace()
                ns["E"] = ns["DAGS"][i]
                try:
                    took, ok = _timed(call, ns, None)
                except Exception as e:
                    took, ok = 0.0, f"{type(e).__name__}: {e}"
                out.append((f"{name} of the nested {base} DAG", took, ok))
    elif group == "exceptions":
        for name in exception_classes():
            start = time.perf_counter()
            e = getattr(T, name)("a message")
            out.append((name, time.perf_counter() - start, "a message" in str(e) or str(e)))
        for name in no_constructor_classes():
            start = time.perf_counter()
            try:
                getattr(T, name)()
                ok = "constructed"
            except TypeError:
                ok = True
            out.append((name, time.perf_counter() - start, ok))
    else:
        spec = CLASSES[group]
        assert spec["reason"]
        ns = _namespace()
        exec(spec["make"], ns)
        for m, call in spec["members"].items():
            check = None
            if isinstance(call, tuple):
                call, check = call
            try:
                took, ok = _timed(call, ns, check)
            except Exception as e:
                took, ok = 0.0, f"{type(e).__name__}: {e}"
            out.append((f"{group}.{m}", took, ok))
    return out
