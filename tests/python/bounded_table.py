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
z (its symbols), F2 (GF(2)), F3 (GF(3)) and the names the class's set-up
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
    "moebius_mu": (SMALL_FIELD, "T.moebius_mu(30)", "r == -1"),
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
    "nt_isprime": ("a fixed number of strong-probable-prime rounds on an integer of the input's size",
                   "T.nt_isprime(2**127 - 1)", "r is True"),
    "modular_rational_reconstruction": ("a half-gcd of its two inputs: quasi-linear in their size",
                                        "T.modular_rational_reconstruction(68, 101)", None),
    "modular_mignotte_bound": (LINEAR, "T.modular_mignotte_bound(T.MultiPoly.from_symbolic(x**2 - 3*x + 2, [x]))",
                               "int(r) == 24"),
    "modular_reduce": (LINEAR, "T.modular_reduce(T.MultiPoly.from_symbolic(3*x*y**2 + 5, [x, y]), 7)", None),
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
        "Word": "T.Word([1, -1, 2])", "inverse": "o.inverse()", "is_identity": "o.is_identity()",
        "exponent_sums": ("o.exponent_sums(2)", "r == [0, 1]"), "letters": "o.letters"}),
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
            "coefficients": "o.coefficients()", "norm": ("o.norm()", "r == -1"), "trace": ("o.trace()", "r == 4"),
            "minimal_polynomial": "o.minimal_polynomial()", "inverse": "o.inverse()", "is_zero": "o.is_zero()",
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
        "specialize_at_root_of_unity": "o.specialize_at_root_of_unity(3, 2)", "sum_term": "o.sum_term(3)",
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
        "float": "p.float(0.5)", "add": "p.add([x, y, z])", "mul": "p.mul([x, y, z])", "func": "p.func('sin', [x])",
        "big_o": "p.big_o(x)", "lt": "p.lt(x, y)", "le": "p.le(x, y)", "gt": "p.gt(x, y)", "ge": "p.ge(x, y)",
        "pred_eq": "p.pred_eq(x, y)", "pred_ne": "p.pred_ne(x, y)", "pred_and": "p.pred_and([p.lt(x, y), p.lt(y, z)])",
        "pred_or": "p.pred_or([p.lt(x, y), p.lt(y, z)])", "pred_not": "p.pred_not(p.lt(x, y))",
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
    "ArbBall": cls("ball arithmetic at 128 bits on one ball: O(1)", "o = T.ArbBall(0.5, 1e-10)", {
        "ArbBall": "T.ArbBall(2.0)", "contains": "o.contains(0.5)", "exp": "o.exp()", "sin": "o.sin()", "cos": "o.cos()",
        "log": "o.log()", "sqrt": "o.sqrt()", "mid": "o.mid", "rad": "o.rad", "lo": "o.lo", "hi": "o.hi",
        "is_exact": "o.is_exact"}),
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


def covered_names(public):
    """The public names the bounded table covers: those it lists, and the
    exception classes with no public member of their own."""
    names = listed_names()
    for c in exception_classes():
        if not any(n.startswith(c + ".") for n in public):
            names.add(c)
    return names


def _namespace():
    p = T.ExprPool()
    return {"T": T, "p": p, "x": p.symbol("x"), "y": p.symbol("y"), "z": p.symbol("z"), "math": math,
            "Fraction": Fraction, "F2": T.FiniteField(2), "F3": T.FiniteField(3)}


def group_names():
    return ["functions", "exceptions"] + sorted(CLASSES)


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
    elif group == "exceptions":
        for name in exception_classes():
            start = time.perf_counter()
            e = getattr(T, name)("a message")
            out.append((name, time.perf_counter() - start, "a message" in str(e) or str(e)))
    else:
        spec = CLASSES[group]
        assert spec["reason"]
        ns = _namespace()
        exec(spec["make"], ns)
        for m, call in spec["members"].items():
            check = None
            if isinstance(call, tuple):
                call, check = call[0], call[1]
            try:
                took, ok = _timed(call, ns, check)
            except Exception as e:
                took, ok = 0.0, f"{type(e).__name__}: {e}"
            out.append((f"{group}.{m}", took, ok))
    return out
