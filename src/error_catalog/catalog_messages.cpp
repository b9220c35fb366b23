// The message forms of the error catalogue.
#include <algorithm>
#include <string>
#include <vector>

#include "base/panic.h"
#include "error_catalog/error_catalog.h"

namespace tessaryn::error_catalog {
namespace {

// Holds the wording of each catalogued error and turns a code, an optional key and some field
// texts into the finished message. A request passes from format_message or detail_message to
// format_message_form, which looks the form up through message_form, checks its field count with
// form_field_count and then fills its {} places from left to right. The shared state is this
// constant table and a sorted index of pointers into it, built at the first lookup, so entries may
// stand here in whatever order reads best. Asking for a form that does not exist, or with the
// wrong number of fields, ends in a panic.
constexpr MessageForm kForms[] = {
    // E-POLY
    {"E-POLY-001", "", "unexpected free symbol '{}' in polynomial expression"},
    {"E-POLY-002", "", "non-integer coefficient (rational or float) in polynomial"},
    {"E-POLY-003", "", "negative exponent yields a rational function, not a polynomial"},
    {"E-POLY-004", "", "exponent or degree too large to represent exactly (an exponent or total degree above 2^32 − 1 = "
                       "4294967295, or a dense univariate degree above the memory ceiling)"},
    {"E-POLY-005", "", "exponent is not a constant integer"},
    {"E-POLY-006", "", "function '{}' cannot appear in a polynomial"},
    {"E-POLY-007", "", "denominator is zero"},
    {"E-POLY-008", "", "cannot factor the zero polynomial"},
    {"E-POLY-009", "", "modulus must be a prime p ≥ 2"},
    {"E-POLY-010", "", "polynomial factorization failed internally (FLINT)"},
    // E-DIFF
    {"E-DIFF-001", "", "cannot differentiate unknown function '{}'"},
    {"E-DIFF-001", "builtin", "cannot differentiate '{}': the built-in function has no derivative rule"},
    {"E-DIFF-002", "", "cannot differentiate power with non-integer exponent"},
    {"E-DIFF-003", "", "diff_forward: unknown function '{}'"},
    {"E-DIFF-004", "", "diff_forward: non-integer exponent"},
    // E-SIMPLIFY
    {"E-SIMPLIFY-001", "", "assumption contradicts the current context"},
    // E-SERIES
    {"E-SERIES-001", "", "{}"},
    {"E-SERIES-002", "", "series order must be >= 1 and reachable: the expansion is not available at the order requested"},
    {"E-SERIES-002", "puiseux", "puiseux order must be >= 1 (exclusive truncation exponent in h)"},
    {"E-SERIES-003", "", "series expansion stopped after {} of {} Taylor coefficients (internal work ceiling); refusing to "
                         "return a shorter series labelled with the requested order, which would understate the O(.) "
                         "remainder"},
    {"E-SERIES-003", "budget", "series expansion stopped after {} of {} Taylor coefficients (budget: {}); refusing to "
                               "return a shorter series labelled with the requested order, which would understate the "
                               "O(.) remainder"},
    {"E-SERIES-003", "puiseux", "the Puiseux expansion did not reach the requested order within the work ceiling; "
                                "refusing to return a shorter series under the requested O(.) label"},
    {"E-SERIES-004", "", "coefficient {} of {} is an indeterminate form (0/0, 1/0, log(0) or similar), not a number: the "
                         "expansion point is a singularity this expansion cannot resolve. Refusing to return a series "
                         "whose coefficients evaluate to NaN or infinity"},
    {"E-SERIES-005", "log", "no Puiseux expansion at this point: the expansion contains a logarithm of a quantity "
                            "vanishing at the point (log x, sqrt(x)*log x). That is a Puiseux-log / transseries term, "
                            "not a Puiseux series, and this engine has no representation for one"},
    {"E-SERIES-005", "pole", "no Puiseux expansion at this point: a function head is applied to something with a pole "
                             "at the point (exp(1/x), sin(1/x)); no truncation exponent bounds the remainder"},
    {"E-SERIES-005", "ramification", "no Puiseux expansion at this point: the ramification index exceeds the largest "
                                     "this engine can verify an expansion at"},
    {"E-SERIES-005", "shape", "no Puiseux expansion at this point: the expression contains a shape the expander does "
                              "not implement (a variable exponent, a piecewise, an unexpandable head)"},
    {"E-SERIES-005", "indeterminate", "no Puiseux expansion at this point: a coefficient is an indeterminate form (0/0, "
                                      "0^-1, log 0) rather than a number"},
    {"E-SERIES-006", "residual", "a Puiseux expansion was computed and withheld because it could not be verified: the "
                                 "truncation residual does not decay at the claimed rate"},
    {"E-SERIES-006", "unmeasured", "a Puiseux expansion was computed and withheld because it could not be verified: "
                                   "neither the function nor the series could be evaluated near the expansion point, "
                                   "so nothing was measured"},
    {"E-SERIES-006", "power", "a Puiseux expansion was computed and withheld because it could not be verified: raising "
                              "the series to the ramification index disagreed with the independently computed "
                              "expansion of the same power"},
    // E-INT
    {"E-INT-001", "", "integrate: not implemented: {}"},
    // A budget stop met inside an integration, raised under the budget's code.
    {"E-INT-001", "budget", "integrate: {}"},
    {"E-INT-002", "", "integrate: division by zero"},
    {"E-INT-003", "", "integrate: algebraic extension of degree {} is not supported (v1.1 supports only degree-2 / sqrt "
                      "extensions)"},
    {"E-INT-004", "", "integrate: no elementary antiderivative exists: {}"},
    // E-MAT
    {"E-MAT-001", "", "dimension mismatch: {}"},
    {"E-MAT-002", "", "matrix is not square"},
    {"E-MAT-003", "", "matrix is singular, or its determinant could not be proven non-zero"},
    {"E-MAT-004", "", "cannot decide whether the determinant `{}` is zero; refusing to report an inverse that assumes it is not"},
    // E-EIGEN
    {"E-EIGEN-001", "", "eigen decomposition requires a square matrix"},
    {"E-EIGEN-002", "", "characteristic polynomial: {}"},
    {"E-EIGEN-003", "", "factorization failed: {}"},
    {"E-EIGEN-004", "", "no usable closed form for a characteristic factor of degree {}: either the factor is irreducible of degree > 3, for which there is no formula here, or its radicals did not check out as the spectrum"},
    {"E-EIGEN-005", "", "no diagonalization is available: either an eigenvalue's geometric multiplicity is smaller than its algebraic one, or M·P = P·D could not be proven for the eigenbasis that was computed"},
    {"E-EIGEN-006", "", "could not compute eigenvectors (nullspace) for this coefficient field"},
    {"E-EIGEN-007", "", "eigenvector matrix is singular — no diagonal decomposition"},
    {"E-EIGEN-008", "", "the closed-form eigenvalues [{}] are not roots of the characteristic polynomial when their radicals are read on principal branches: at z = {} + {}i, Π(z − λ) = {} + {}i but det(zI − A) = {} + {}i. Refusing rather than returning a spectrum whose correctness depends on a branch convention nothing in the expression records"},
    // E-LINALG
    {"E-LINALG-001", "", "operation requires a square matrix"},
    {"E-LINALG-002", "", "could not compute nullspace basis"},
    {"E-LINALG-003", "", "matrix is not symmetric positive definite"},
    {"E-LINALG-004", "", "characteristic polynomial: {}"},
    {"E-LINALG-005", "", "factorization failed: {}"},
    {"E-LINALG-006", "", "irreducible factor of degree {} in minimal polynomial"},
    {"E-LINALG-007", "", "this routine could not answer over the field the entries live in: a Smith-based decomposition needs rational constants, elimination needs entries whose vanishing it can decide, and the matrix exponential needs a confirmed spectrum whose eigenvalue gaps are settled"},
    {"E-LINALG-008", "", "the similarity transform could not be produced: the computed transform is singular, or it does not conjugate the matrix to the canonical form that was computed for it"},
    {"E-LINALG-009", "", "matrix entry is not a rational constant"},
    {"E-LINALG-010", "", "cannot decide whether the entry `{}` is zero; refusing rather than report a rank, a factorisation or a minimal polynomial that silently assumes an answer"},
    {"E-LINALG-011", "disagree", "the closed-form e^A disagrees with e^A computed by scaling and squaring: at entry ({}, {}) the closed form is {} + {}i and the independent value is {} + {}i (matrix norm {}). Refusing rather than returning a matrix that is not the exponential it claims to be"},
    {"E-LINALG-011", "inconclusive", "the closed-form e^A of this {}×{} matrix could not be compared with an independent e^A at any sample point (an entry did not evaluate to a finite number, or the scaling overflowed), so nothing confirms it. Refusing rather than returning an unchecked matrix"},
    {"E-LINALG-011", "unconfirmed", "the eigenvalues of this {}×{} matrix could not be evaluated at any sample, so nothing confirms they are its spectrum — and Putzer's expansion of e^A is built entirely on them. Refusing rather than returning a matrix whose correctness rests on an unchecked eigenvalue list"},
    // E-ODE
    {"E-ODE-001", "", "variable and RHS count mismatch"},
    {"E-ODE-001", "detail", "variable and RHS count mismatch: {}"},
    {"E-ODE-002", "", "ODE is not first-order"},
    {"E-ODE-003", "", "differentiation error: {}"},
    {"E-ODE-010", "", "dsolve: unsupported ODE: {}"},
    {"E-ODE-011", "", "dsolve: candidate failed verification: {}"},
    {"E-ODE-012", "", "dsolve: differentiation error: {}"},
    {"E-ODE-013", "", "dsolve: required quadrature did not close: {}"},
    {"E-ODE-014", "", "dsolve: no particular solution available: {}"},
    {"E-ODE-020", "", "ODE system has no state variables"},
    {"E-ODE-021", "", "adaptive step size collapsed below minimum — stiff problem or singularity?"},
    {"E-ODE-022", "", "maximum step count exceeded before reaching t_end"},
    {"E-ODE-023", "", "vector field produced a non-finite value: {}"},
    {"E-ODE-024", "", "unknown symbol in vector field (not t or a state var): {}"},
    {"E-ODE-025", "", "initial condition vector has length {} but ODE has {} state variables"},
    {"E-ODE-026", "", "t_start must be strictly less than t_end"},
    {"E-ODE-027", "", "invalid step options: {}"},
    {"E-ODE-030", "", "dsolve_system: system is not linear in the state: {}"},
    {"E-ODE-031", "", "dsolve_system: coefficient depends on the independent variable: {}"},
    {"E-ODE-032", "", "dsolve_system: no closed-form spectrum: {}"},
    {"E-ODE-033", "", "dsolve_system: unsupported: {}"},
    {"E-ODE-034", "", "dsolve_system: candidate failed verification: {}"},
    {"E-ODE-040", "", "series_solve: not analytic at x₀: {}"},
    {"E-ODE-041", "", "series_solve: irregular singular point (no Frobenius series)"},
    {"E-ODE-042", "", "series_solve: irrational indicial roots are not handled"},
    {"E-ODE-043", "", "series_solve: leading coefficient p(x) is identically zero"},
    {"E-ODE-044", "", "series_solve: candidate failed exact-residual check: {}"},
    {"E-ODE-045", "", "series_solve: second solution declined: {}"},
    // E-DAE
    {"E-DAE-001", "", "differentiation error: {}"},
    {"E-DAE-002", "", "DAE structural index too high (> 10)"},
    {"E-DAE-003", "", "DAE is structurally inconsistent"},
    // E-DIFFALG
    {"E-DIFFALG-001", "", "differentiation error: {}"},
    {"E-DIFFALG-002", "", "not a polynomial: {}"},
    {"E-DIFFALG-003", "", "empty equation system"},
    // E-SOLVE
    {"E-SOLVE-001", "", "not a polynomial: {}"},
    {"E-SOLVE-002", "", "back-substitution requires solving a degree-{} univariate polynomial (only degree ≤ 2 is currently supported)"},
    {"E-SOLVE-003", "", "number of equations must equal number of variables for zero-dimensional solving"},
    {"E-SOLVE-004", "", "triangularize: the {} lex basis generators do not extract to a triangular set — the {}-polynomial chain does not generate an ideal containing them, so it cuts out a larger variety than the input system; refusing rather than returning an under-determined chain"},
    {"E-SOLVE-005", "", "equation is undefined everywhere: {}"},
    {"E-SOLVE-006", "", "the principal value {} = {} lies outside the domain {} declared for {}, and other solutions that may lie inside it are not searched for"},
    {"E-SOLVE-007", "", "numeric=True has no float for the solution {} = {}: it depends on the free symbols {}"},
    {"E-SOLVE-007", "value", "numeric=True has no float for the solution {} = {}: its value could not be evaluated"},
    // E-IDEAL
    {"E-IDEAL-001", "", "ideal generators must be non-empty"},
    {"E-IDEAL-002", "", "inconsistent n_vars across generators"},
    {"E-IDEAL-003", "", "primary decomposition exceeded recursion depth"},
    {"E-IDEAL-004", "factor", "univariate factorization failed: FLINT could not factor a generator over ℤ"},
    {"E-IDEAL-004", "model", "univariate factorization failed: could not build an integer model of the eliminant"},
    {"E-IDEAL-004", "univariate", "internal: expected a univariate polynomial in the requested variable"},
    {"E-IDEAL-005", "", "cannot certify √I for this ideal: it is neither monomial nor principal nor zero-dimensional, and no primary decomposition of it could be certified either. The general radical needs Gianni–Trager–Zacharias or a characteristic-set method, which is not implemented — refusing rather than returning I unchanged as though it were already radical"},
    {"E-IDEAL-006", "", "cannot certify a primary decomposition of this ideal: it splits no further and is not one of the classes whose primarity can be established (monomial, principal, or a shape-position zero-dimensional basis). Refusing rather than reporting the ideal itself as a primary component with an unjustified associated prime"},
    {"E-IDEAL-006", "ceiling", "the irreducible decomposition of this monomial ideal exceeded the component ceiling; refusing rather than returning a truncated intersection that is not equal to the input ideal"},
    {"E-IDEAL-006", "factor", "multivariate factorization failed: FLINT could not factor the generator of a principal ideal over ℤ"},
    // E-HOMOTOPY
    {"E-HOMOTOPY-002", "", "Bézout path budget {} exceeds max_bezout_paths — use mixed-volume starts for large sparse systems"},
    {"E-HOMOTOPY-003", "", "singular Jacobian"},
    {"E-HOMOTOPY-004", "", "path tracker failed: {}"},
    // E-JIT
    {"E-JIT-001", "", "unsupported expression node: {}"},
    {"E-JIT-001", "unknown", "cannot compile: the expression applies '{}', which is not a registered function, so the compiled function would have no value at any point"},
    {"E-JIT-002", "", "JIT compilation failed: {}"},
    {"E-JIT-003", "", "JIT not available: {}"},
    {"E-JIT-003", "init", "LLVM ORC init error: {}"},
    {"E-JIT-005", "", "cannot compile: the expression depends on symbols {} that the input list does not bind, so the compiled function would have no value at any point"},
    {"E-JIT-005", "one", "cannot compile: the expression depends on symbol {} that the input list does not bind, so the compiled function would have no value at any point"},
    {"E-JIT-005", "shadowed", "cannot compile: the expression depends on symbols {} that the input list does not bind, so the compiled function would have no value at any point ({} appears in the input list, but as a different symbol: same name, different domain)"},
    {"E-JIT-005", "one-shadowed", "cannot compile: the expression depends on symbol {} that the input list does not bind, so the compiled function would have no value at any point ({} appears in the input list, but as a different symbol: same name, different domain)"},
    // E-CAD
    {"E-CAD-001", "", "CAD: {}"},
    {"E-CAD-001", "degree", "CAD: Routh: characteristic polynomial degree exceeds the supported cap"},
    {"E-CAD-001", "polynomial", "CAD: Routh: not a polynomial in the analysis variable"},
    // The refusals of the decision procedure, each filled into the main form.
    {"E-CAD-001", "not_outermost", "sentence must begin with forall/exists after quantifiers are outermost"},
    {"E-CAD-001", "free_symbols", "closed formula unexpectedly contains free symbols"},
    {"E-CAD-001", "long_prefix", "quantifier prefixes of length > 2 are not implemented"},
    {"E-CAD-001", "one_var_symbols", "quantifier-free body may only reference the bound variable (constants allowed)"},
    {"E-CAD-001", "two_var_symbols", "quantifier-free body may only reference the two bound variables (constants allowed)"},
    {"E-CAD-001", "only_relations", "only relation atoms are supported in CAD QE"},
    {"E-CAD-001", "not_over_non_atom", "`Not` expects a relational atom underneath in this CAD fragment"},
    {"E-CAD-001", "not_over_connective", "NOT is only supported on relation atoms"},
    {"E-CAD-001", "quantifier_in_matrix", "expected quantifier-free Boolean combination of polynomials"},
    {"E-CAD-001", "two_var_refusal", "a non-strict atom (=, /=, <=, >=) combined with an irrational projection root of the eliminated variable would require algebraic-number CAD lifting (full CAD); refusing to guess rather than risk an unsound answer"},
    {"E-CAD-001", "universal_refusal", "the universal inner quantifier could hold exactly over an irrational projection root of the outer variable, which needs algebraic-number CAD lifting (full CAD); refusing to guess rather than risk an unsound answer"},
    {"E-CAD-001", "vanishing_resultant", "a projection resultant vanishes identically after square-free decomposition"},
    {"E-CAD-001", "resultant_too_large", "a projection resultant would exceed the degree cap of 4096 in the remaining variables"},
    {"E-CAD-001", "refinement_cap", "sign refinement at an algebraic root did not converge"},
    {"E-CAD-001", "complex_variable", "a quantified variable has the Complex domain, but the decision procedure works over the reals; declare it over Real, Integer, Positive, NonNegative or NonZero"},
    {"E-CAD-001", "integer_inner", "an Integer variable under the inner of two quantifiers of different kinds is not implemented: the integer points of its cells move along the outer variable"},
    {"E-CAD-001", "integer_unbounded", "two Integer variables whose real solutions reach an unbounded range (or more than 4096 integer values) of each of them: their integer points cannot all be tested"},
    {"E-CAD-001", "stopped", "the decision was stopped"},
    // E-CUDA
    // E-POOL
    {"E-POOL-001", "", "expressions belong to different ExprPool instances; combine only symbols and values created from the same pool"},
    {"E-POOL-001", "same", "expressions must belong to the same ExprPool"},
    {"E-POOL-001", "mismatch", "{}(): {} belongs to a different ExprPool than {}"},
    {"E-POOL-001", "elements", "{}(): the elements of {} belong to different ExprPools"},
    {"E-POOL-001", "expression", "{}(): {} belongs to a different ExprPool than the expression"},
    {"E-POOL-001", "argument", "pool.{}(): argument {} belongs to a different ExprPool"},
    {"E-POOL-001", "term", "{} belongs to a different ExprPool than the term"},
    {"E-POOL-001", "cache", "CompileCache.compile(): this cache holds functions compiled from a different ExprPool; use one CompileCache per pool (or clear() it)"},
    // how a mismatch names the arguments it compares
    {"E-POOL-001", "self", "the pool it was called on"},
    {"E-POOL-001", "receiver", "the receiver"},
    {"E-POOL-001", "named", "`{}`"},
    {"E-POOL-002", "", "{} takes {} arguments, got {}"},
    {"E-POOL-002", "one", "{} takes 1 argument, got {}"},
    {"E-POOL-002", "pair", "{} takes {} or {} arguments, got {}"},
    {"E-POOL-002", "range", "{} takes {} to {} arguments, got {}"},
    {"E-POOL-002", "unbounded", "{} takes at least {} arguments, got {}"},
    {"E-POOL-002", "call", "{}(): {}"},
    // E-IO
    {"E-IO-001", "", "io error: {}"},
    // the data errors of a read, the text an Io error carries
    {"E-IO-001", "refers", "pool file node {} refers to node {}, which is not an earlier node"},
    {"E-IO-001", "splice", "pool file node {} would splice {} operands into one node, more than can be admitted"},
    {"E-IO-001", "expansion", "pool file node {} needs {} bytes more than its input accounts for ({} of {} bytes left for {} bytes of input)"},
    {"E-IO-001", "nodes", "pool file declares {} nodes, more than an ExprId can address"},
    {"E-IO-001", "root", "expression DAG root {} is not one of its {} nodes"},
    {"E-IO-002", "", "not an tessaryn pool file (bad magic)"},
    {"E-IO-003", "", "unsupported pool file version {}; this build reads versions 1 to {}"},
    {"E-IO-004", "", "pool file truncated or incomplete"},
    {"E-IO-005", "", "pool file contains invalid UTF-8"},
    {"E-IO-006", "", "pool file has unknown domain tag {}"},
    {"E-IO-007", "", "pool file has unknown node tag {}"},
    {"E-IO-008", "", "pool file has unknown predicate kind {}"},
    {"E-IO-009", "", "pool file has invalid numeric: {}"},
    // the descriptions a BadNumeric error carries
    {"E-IO-009", "integer", "integer: {}"},
    {"E-IO-009", "numer", "numer: {}"},
    {"E-IO-009", "denom", "denom: {}"},
    {"E-IO-009", "rational", "rational {}/0"},
    {"E-IO-009", "precision", "float precision {} bits is outside 1..=16777216"},
    {"E-IO-009", "float", "float: {}"},
    // E-MOD
    {"E-MOD-001", "", "invalid modulus {}: must be prime ≥ 2"},
    {"E-MOD-002", "", "polynomials have incompatible variable lists or moduli"},
    {"E-MOD-003", "", "CRT lifting requires at least one modular image"},
    {"E-MOD-004", "", "rational reconstruction failed: no a/b ≤ ⌊√(M/2)⌋ with a/b ≡ n (mod M)"},
    // E-LAT
    {"E-LAT-001", "", "LLL expects at least one basis row"},
    {"E-LAT-002", "", "row {} has length {}; expected ambient dimension {}"},
    {"E-LAT-003", "", "LLL Lovász factor δ must lie strictly between ¼ and 1"},
    {"E-LAT-004", "", "LLL reduction aborted after {} swaps (degenerate span or oversized basis)"},
    {"E-LAT-005", "", "a Gram matrix must be square; got {}x{}"},
    {"E-LAT-006", "", "Gram matrix is not symmetric: entry ({},{}) differs from ({},{})"},
    {"E-LAT-007", "", "quadratic form is not positive definite (leading minor {} is not positive)"},
    {"E-LAT-008", "", "lattice enumeration is capped at rank {}; this lattice has rank {}"},
    {"E-LAT-009", "", "lattice enumeration exceeded its budget of {} nodes without finishing"},
    {"E-LAT-010", "", "this operation needs an integral Gram matrix; entry ({},{}) is not an integer"},
    {"E-LAT-011", "", "expected a vector of length {}, got {}"},
    {"E-LAT-012", "", "unsupported lattice parameter: {}"},
    {"E-LAT-013", "", "this lattice was built from a Gram matrix and has no ambient coordinates"},
    {"E-LAT-014", "", "internal lattice invariant violated: {}"},
    // E-LOGIC
    {"E-LOGIC-001", "", "expression is not a predicate or quantified formula"},
    {"E-LOGIC-001", "comparison", "comparison arity must be 2"},
    {"E-LOGIC-001", "not", "Not predicate arity must be 1"},
    {"E-LOGIC-001", "relation", "relation arity must be 2"},
    {"E-LOGIC-001", "relational", "relational predicate arity must be 2"},
    // E-PSLQ
    {"E-PSLQ-001", "", "guess_integer_relation needs at least two floating scalars"},
    {"E-PSLQ-002", "", "scaled magnitudes vanished (check precision or literals)"},
    {"E-PSLQ-003", "", "precision_bits ({}); require ≥64 MPFR bits"},
    // E-RSOLVE
    {"E-RSOLVE-001", "", "rsolve: {}"},
    {"E-RSOLVE-002", "", "rsolve: nonlinear term in sequence variable"},
    {"E-RSOLVE-002", "detail", "rsolve: nonlinear term in sequence variable — {}"},
    {"E-RSOLVE-003", "", "rsolve: non-polynomial rhs: {}"},
    {"E-RSOLVE-004", "", "rsolve: unsupported: {}"},
    {"E-RSOLVE-005", "", "rsolve: initial values: {}"},
    // E-DIOPH
    {"E-DIOPH-001", "", "diophantine: {}"},
    {"E-DIOPH-002", "", "diophantine: coefficients must be rational integers"},
    {"E-DIOPH-003", "", "diophantine: unsupported: {}"},
    {"E-DIOPH-004", "", "diophantine: no integer solution"},
    // E-PROD
    {"E-PROD-001", "", "product: unsupported term shape: {}"},
    {"E-PROD-002", "", "product: polynomial factorisation failed"},
    {"E-PROD-003", "", "product: term has a non-linear irreducible factor over ℤ"},
    {"E-PROD-004", "", "product: bound substitution: {}"},
    // E-NT
    {"E-NT-001", "decimal", "invalid decimal integer string"},
    {"E-NT-002", "factorint-zero", "factorint(0) is undefined"},
    {"E-NT-002", "isprime", "isprime expects a positive integer"},
    {"E-NT-002", "jacobi", "Jacobi denominator must be odd and greater than 1"},
    {"E-NT-002", "modulus", "modulus must be at least 2"},
    {"E-NT-002", "nonnegative", "expected a non-negative integer"},
    {"E-NT-002", "positive", "expected a positive integer"},
    {"E-NT-002", "quadratic-conductor", "quadratic Dirichlet conductor must be odd and ≥ 3"},
    {"E-NT-002", "root-degree", "root degree must be ≥ 1"},
    {"E-NT-002", "squarefree", "conductor must be square-free"},
    {"E-NT-002", "squares", "the number of squares k must be at least 1"},
    {"E-NT-003", "", "no discrete logarithm or modular root exists"},
    {"E-NT-004", "", "operation requires a prime modulus"},
    {"E-NT-005", "", "nth root modulo p requires k=2 or gcd(k,p−1)=1"},
    {"E-NT-006", "", "{} refuses arguments above {} here; the value exists, this module just will not spend unbounded time computing it"},
    // E-PARSE
    // E-EVAL
    {"E-EVAL-001", "", "unbound symbol '{}'"},
    {"E-EVAL-001", "id", "unbound symbol (expression id {})"},
    {"E-EVAL-002", "", "float literal in exact mode"},
    {"E-EVAL-003", "", "exact mode needs an integer literal as exponent"},
    {"E-EVAL-004", "", "0 raised to a negative power"},
    {"E-EVAL-005", "", "function '{}' has no value in this evaluation mode"},
    {"E-EVAL-006", "", "expression form not evaluable in this mode: {}"},
    {"E-EVAL-007", "", "predicate {} takes {} arguments, got {}"},
    {"E-EVAL-007", "one", "predicate {} takes {} argument, got {}"},
    {"E-EVAL-008", "", "condition is not a predicate"},
    {"E-EVAL-009", "", "result is not finite"},
    // eval_expr's message, without and with the cause's clause ...
    {"E-EVAL-009", "point", "expression has no finite double value at this point"},
    {"E-EVAL-009", "cause", "expression has no finite double value at this point: {}."},
    {"E-EVAL-009", "pole", "expression has no finite double value at this point: {}. This is not the same as a removable-singularity limit \xE2\x80\x94 if you want the limiting value, call cancel() first and evaluate the simplified expression, or use limit()."},
    {"E-EVAL-009", "range", "expression has no finite double value at this point: {}. evaluate() in exact mode or with precision_bits (ball arithmetic) has no such range limit."},
    // ... and the clauses of the cause (eval::nonfinite_text).
    {"E-EVAL-009", "binding", "the symbol {} is bound to {}"},
    {"E-EVAL-009", "division", "{} divides by zero (its base is 0)"},
    {"E-EVAL-009", "domain", "{} has no real value: its argument {} lies outside the real domain of {}"},
    {"E-EVAL-009", "base", "{} has no real value: a negative base ({}) to a power that is not an integer"},
    {"E-EVAL-009", "nan", "{} is not a number"},
    {"E-EVAL-009", "singularity", "{} is at a singularity of {} (argument {}), where it has no finite value"},
    {"E-EVAL-009", "number", "the number {} lies beyond the double range (magnitude above 1.8e308)"},
    {"E-EVAL-009", "argument", "{} overflows the double range: at argument {} its value is finite but above 1.8e308 in magnitude"},
    {"E-EVAL-009", "overflow", "{} overflows the double range: its value is finite but above 1.8e308 in magnitude"},
    {"E-EVAL-010", "", "interval evaluation failed"},
    {"E-EVAL-011", "", "the value lies on a principal branch cut"},
    {"E-EVAL-012", "", "the exact integer exponent is too large for a complex power"},
    {"E-EVAL-012", "bits", "the exact power would exceed 2^24 bits"},
    // E-RESIDUE
    {"E-RESIDUE-001", "", "residue: not a rational function of the variable"},
    {"E-RESIDUE-001", "too-large",
     "residue: a rational function of the variable too large to convert (an exponent above 2^32 − 1, or a power of "
     "degree above 8192)"},
    {"E-RESIDUE-002", "", "residue: zero denominator"},
    {"E-RESIDUE-003", "", "residue: pole order {} too high"},
    {"E-RESIDUE-004", "", "residue: division by zero during extraction"},
    {"E-RESIDUE-005", "", "residue: the point must be an exact constant in ℚ(i), got {}"},
    // E-BUDGET
    {"E-BUDGET-001", "", "budget exceeded: wall-clock limit {} elapsed ({} elapsed)"},
    {"E-BUDGET-002", "", "budget exceeded: step limit {} reached ({} steps taken)"},
    {"E-BUDGET-003", "", "budget: operation was cancelled"},
    {"E-BUDGET-004", "", "budget exceeded: exact-arithmetic memory limit {} bytes reached ({} bytes held live)"},
    {"E-BUDGET-005", "", "budget exceeded: refusing before the process address-space limit ({} of {} bytes mapped, reserve {} bytes) — the allocation that would follow cannot fail safely, GMP and the {} allocator both abort"},
    {"E-BUDGET-006", "", "refusing a result of about {} bytes: it is larger than the {}-byte ceiling (physical memory, or the largest single integer computed here), and the allocation cannot fail safely — GMP and FLINT abort"},
    // E-DEPTH
    {"E-DEPTH-001", "", "expression nesting depth {} exceeds the limit of {}; recursing over it would overflow the stack"},
    // E-SOS
    {"E-SOS-001", "", "sos: not a polynomial: {}"},
    {"E-SOS-002", "", "sos: no certificate found: {}"},
    {"E-SOS-003", "", "sos: the target is negative somewhere: {}"},
    {"E-SOS-004", "", "sos: invalid input: {}"},
    {"E-SOS-005", "", "sos: certificate failed exact verification: {}"},
    // E-HOLO
    {"E-HOLO-001", "", "holonomic: not a proper hypergeometric term: {}"},
    {"E-HOLO-002", "", "holonomic: search exhausted: {}"},
    {"E-HOLO-003", "", "holonomic: certificate failed exact verification: {}"},
    {"E-HOLO-004", "", "holonomic: invalid input: {}"},
    {"E-HOLO-006", "", "holonomic: unsupported modulus: {}"},
    {"E-HOLO-007", "", "holonomic: not determined p-adically: {}"},
    {"E-HOLO-008", "", "holonomic: work limit exceeded: {}"},
    {"E-HOLO-020", "", "q-holonomic: not a q-hypergeometric term: {}"},
    {"E-HOLO-021", "", "q-holonomic: search exhausted: {}"},
    {"E-HOLO-022", "", "q-holonomic: certificate failed exact verification: {}"},
    {"E-HOLO-023", "", "q-holonomic: invalid input: {}"},
    {"E-HOLO-024", "", "q-holonomic: unsupported: {}"},
    {"E-HOLO-040", "", "telescoping2d: not a proper hypergeometric term: {}"},
    {"E-HOLO-041", "", "telescoping2d: search exhausted: {}"},
    {"E-HOLO-042", "", "telescoping2d: invalid input: {}"},
    // E-SMT
    {"E-SMT-002", "", "to_smtlib: {}"},
    {"E-SMT-002", "domain", "to_smtlib: unsupported domain: {}"},
    {"E-SMT-002", "expression", "to_smtlib: unsupported expression: {}"},
    {"E-SMT-002", "formula", "to_smtlib: not a formula: {}"},
    {"E-SMT-002", "function", "to_smtlib: unsupported function: {}"},
    {"E-SMT-002", "logic", "to_smtlib: unusable logic: {}"},
    {"E-SMT-002", "power", "to_smtlib: unsupported power: {}"},
    {"E-SMT-002", "symbols", "to_smtlib: symbol conflict: {}"},
    // E-ASYMPT
    {"E-ASYMPT-001", "", "n_terms must be >= 1"},
    {"E-ASYMPT-002", "", "could not form a series of f(1/t) at t -> 0"},
    {"E-ASYMPT-002", "report", "no series expansion at infinity"},
    {"E-ASYMPT-003", "", "differentiation failed"},
    {"E-ASYMPT-003", "report", "{}"},
    {"E-ASYMPT-004", "", "numeric o()-gate rejected the asymptotic expansion"},
    {"E-ASYMPT-005", "", "asymptotic scale not supported by current rules"},
    // E-FPS
    {"E-FPS-001", "", "rational-function denominator vanishes at x = 0"},
    {"E-FPS-002", "", "expression is not analytic at x = 0"},
    {"E-FPS-003", "", "series coefficient is not a rational number"},
    {"E-FPS-004", "", "operation requires f(0) = 0"},
    {"E-FPS-005", "", "operation requires f(0) = 1"},
    {"E-FPS-006", "", "operation requires f(0) != 0"},
    {"E-FPS-007", "", "series expansion failed: {}"},
    // E-TRANSFORM
    {"E-TRANSFORM-001", "", "laplace_transform: no rule for {}"},
    {"E-TRANSFORM-002", "", "inverse_laplace_transform: cannot invert {}"},
    {"E-TRANSFORM-003", "", "laplace_transform: time and frequency variables must differ"},
    {"E-TRANSFORM-004", "", "laplace_transform: {}"},
    {"E-TRANSFORM-004", "inverse", "inverse_laplace_transform: {}"},
    {"E-TRANSFORM-011", "", "fourier_transform: no rule for {}"},
    {"E-TRANSFORM-012", "", "fourier_transform: space and frequency variables must differ"},
    {"E-TRANSFORM-013", "", "fourier_transform: {}"},
    {"E-TRANSFORM-101", "", "z_transform: no rule for {}"},
    {"E-TRANSFORM-102", "", "inverse_z_transform: cannot invert {}"},
    {"E-TRANSFORM-103", "", "z_transform: index and frequency variables must differ"},
    // E-INTERP
    {"E-INTERP-001", "", "invalid prime {}: must be a prime ≥ 3"},
    {"E-INTERP-002", "", "prime {} is too small for term_bound {}: need prime > 2·T = {}"},
    {"E-INTERP-003", "", "could not find the expected number of roots in F_p; the prime may be too small or the oracle is inconsistent"},
    {"E-INTERP-004", "", "Vandermonde system is singular; try a different seed or a larger prime"},
    {"E-INTERP-010", "", "polynomials have incompatible variable lists"},
    {"E-INTERP-011", "", "interpolation step failed: {}"},
    {"E-INTERP-012", "", "CRT lifting failed: {}"},
    // E-LIMIT
    {"E-LIMIT-001", "", "{}"},
    {"E-LIMIT-002", "", "{}"},
    {"E-LIMIT-003", "", "two-sided limit undefined at this pole; pass direction Plus or Minus"},
    {"E-LIMIT-004", "", "limit refinement depth exceeded"},
    {"E-LIMIT-005", "", "limit could not be computed with current rules"},
    {"E-LIMIT-006", "", "the sign of `{}` is unknown, and the limit depends on it (the sign of `{}` decides it); assume "
                        "`{} > 0` or `{} < 0`"},
    {"E-LIMIT-006", "expression", "the sign of `{}` is unknown, and the limit depends on it (the known sign of `{}` does "
                                  "not decide it); assume `{}` or `{}`"},
    // E-NFM
    {"E-NFM-001", "", "row {} has {} columns, expected {}"},
    {"E-NFM-002", "", "cannot multiply {}-wide matrix by matrix with {} rows"},
    // E-REC
    {"E-REC-001", "", "recurrence order {} is not supported: the order must be 1 or 2"},
    {"E-REC-001", "complex", "recurrence order {} is not supported with complex characteristic roots (the discriminant {} is negative): only real roots have a closed form here"},
    {"E-REC-001", "double", "recurrence order {} is not supported with the double characteristic root 0 (the coefficients of u(n) and u(n+1) are both 0): the closed form (u(0) + n*t)*r^n needs a root r other than 0"},
    {"E-REC-001", "leading", "recurrence order {} is not supported with a zero leading coefficient: the coefficient of u(n+{}) must not be 0"},
    {"E-REC-002", "", "expected {} initial value(s), got {}"},
    // E-RES
    {"E-RES-001", "", "not a polynomial: {}"},
    {"E-RES-003", "", "FLINT resultant computation failed (E-RES-003)"},
    // E-ROOT
    {"E-ROOT-001", "", "not a polynomial: {}"},
    {"E-ROOT-002", "", "zero polynomial has infinitely many roots (E-ROOT-002)"},
    // E-SUM
    {"E-SUM-001", "", "sum: not hypergeometric: {}"},
    {"E-SUM-002", "", "sum: term is not Gosper-summable"},
    {"E-SUM-002", "detail", "sum: term is not Gosper-summable — {}"},
    {"E-SUM-003", "", "sum: bound substitution: {}"},
    // E-PARAMGB
    {"E-PARAMGB-001", "", "a parametric Gröbner basis needs at least one generator"},
    {"E-PARAMGB-002", "", "generator shape mismatch: expected {} variables and {} parameters, got {} and {}"},
    {"E-PARAMGB-003", "", "specialisation needs one value per parameter: expected {}, got {}"},
    {"E-PARAMGB-004", "", "parameter point is on the degeneracy locus: {} of the basis's conditions vanish there, so this basis does not describe that point"},
    // E-PROB
    {"E-PROB-001", "", "prob: parameter `{}` violates the constraint {}"},
    {"E-PROB-002", "", "prob: unsupported: {}"},
    {"E-PROB-003", "", "prob: the reduction integral did not close: {}"},
    {"E-PROB-004", "", "prob: no closed form for {} — it requires {}, which is not a registered primitive"},
    {"E-PROB-005", "disagrees", "prob: a closed form was computed and withheld — it disagrees with quadrature of its own defining integral ({})"},
    {"E-PROB-005", "unevaluable", "prob: a closed form was computed and withheld — it could not be evaluated to a number at any admissible parameter point"},
    {"E-PROB-005", "unconverged", "prob: a closed form was computed and withheld — the verifying quadrature did not converge, so the check could not have failed"},
    {"E-PROB-005", "nopoint", "prob: a closed form was computed and withheld — no admissible parameter point could be constructed to check it at"},
    {"E-PROB-006", "", "prob: the quantity does not exist: {}"},
    // E-VALIDATED
    {"E-VALIDATED-001", "", "no rigorous Taylor model rule for {}"},
    {"E-VALIDATED-002", "", "symbol `{}` has no interval in the box"},
    {"E-VALIDATED-003", "", "domain violation on the box: {}"},
    {"E-VALIDATED-004", "", "enclosure is not finite: {}"},
    {"E-VALIDATED-005", "", "invalid request: {}"},
    // E-VEC
    {"E-VEC-001", "", "could not differentiate a field component: {}"},
    {"E-VEC-002", "", "coordinate `{}` appears twice; the three coordinates must be distinct symbols"},
    {"E-VEC-003", "", "`{}` is not a symbol and cannot be used as a coordinate"},
    {"E-VEC-004", "", "the embedding is not orthogonal: tangent vectors {} and {} have inner product `{}`, which was not shown to vanish"},
    {"E-VEC-005", "", "scale factor h{} = `{}` could not be shown to be non-zero, and every operator divides by it"},
    {"E-VEC-005", "zero", "scale factor h{} = `{}` is identically zero; the chart is degenerate"},
    // E-QUAT
    {"E-QUAT-001", "", "|q|² = `{}` could not be shown to be non-zero, and this operation divides by it"},
    {"E-QUAT-001", "zero", "quaternion has zero norm (|q|² = `{}`); it has no inverse"},
    {"E-QUAT-002", "", "`{}` has zero vector part: it is the identity rotation, and every unit vector is an axis for it"},
    {"E-QUAT-003", "", "not a proper rotation matrix: {}"},
    // E-GFQ
    {"E-GFQ-001", "", "{} is not prime: GF(q) requires a prime characteristic"},
    {"E-GFQ-001", "power", "{} is not prime: GF(q) requires a prime characteristic; {} = {}^{}, so GF({}) is FiniteField({}, {})"},
    {"E-GFQ-001", "powerdeg", "{} is not prime: GF(q) requires a prime characteristic; {} = {}^{}, so GF({}^{}) is FiniteField({}, {})"},
    {"E-GFQ-001", "wide", "{} is not prime: GF(q) requires a prime characteristic; {} = {}^{}, so GF({}) has degree {} over GF({}), above the limit of 64"},
    {"E-GFQ-001", "widedeg", "{} is not prime: GF(q) requires a prime characteristic; {} = {}^{}, so GF({}^{}) has degree {} over GF({}), above the limit of 64"},
    {"E-GFQ-002", "", "characteristic {} does not fit in a 64-bit machine word"},
    {"E-GFQ-003", "", "extension degree {} is outside 1..=64"},
    {"E-GFQ-004", "", "unusable defining polynomial: {}"},
    {"E-GFQ-005", "", "element has {} coefficients but the field has degree {}; an element of GF(p^k) is a polynomial of degree < k"},
    {"E-GFQ-006", "", "operands live over different fields: {} and {}"},
    {"E-GFQ-007", "", "cannot {} a {}x{} matrix with a {}x{} matrix"},
    {"E-GFQ-008", "", "{} requires a square matrix; this one is {}x{}"},
    {"E-GFQ-009", "", "the {}x{} matrix is singular over this field and has no inverse"},
    {"E-GFQ-010", "", "the linear system has no solution: the right-hand side is outside the column space"},
    {"E-GFQ-011", "", "index ({}, {}) is outside a {}x{} matrix"},
    {"E-GFQ-012", "", "a {}x{} matrix exceeds what the FLINT backend can address"},
    // E-GRP
    {"E-GRP-001", "", "not a permutation of {{0, …, {}}}: {}"},
    {"E-GRP-002", "", "permutation degrees disagree: {} and {}. Degrees are not padded automatically; use `Permutation.extend_degree(n)` to embed the smaller one"},
    {"E-GRP-003", "", "point {} is outside {{0, …, {}}} (degree {}); note that points are 0-based here"},
    {"E-GRP-004", "", "the group has order {}, above the enumeration cap of {}; its order is known exactly but its elements will not be listed"},
    {"E-GRP-005", "", "degree {} exceeds the Schreier–Sims limit of {}: this chain stores an explicit transversal permutation per orbit point"},
    {"E-GRP-006", "", "{}({}) is not available: {}"},
    // E-FFLD
    {"E-FFLD-001", "", "not a supported curve model: {}. This module implements ℚ(x)[y]/(y² − a(x)) with a squarefree of degree ≥ 1"},
    {"E-FFLD-002", "", "`{}` is implemented only for the imaginary (odd-degree) hyperelliptic model; `deg a = {}` is even, so the curve has two places above x = ∞ and no single rational base point (the genus, {}, is still available)"},
    {"E-FFLD-003", "", "a place of degree > 1 appears ({}); only ℚ-rational places (α, β) and the place at infinity can be represented here"},
    {"E-FFLD-004", "", "({}, {}) is not on the curve: y² ≠ a(x)"},
    {"E-FFLD-005", "", "divisor has degree {}, but the class group modelled here is Pic⁰; subtract deg(D)·∞ to land in it"},
    {"E-FFLD-006", "", "could not determine the order of the class: {}. This is neither a torsion nor a non-torsion certificate"},
    {"E-FFLD-007", "", "the divisor class is not torsion — it has infinite order, so no multiple of the divisor is principal"},
    {"E-FFLD-008", "", "the zero function has no divisor"},
    {"E-FFLD-009", "", "these objects live on different curves ({} and {}); divisors and classes can only be combined within one function field"},
    {"E-FFLD-010", "", "too large for this implementation: {}"},
    {"E-FFLD-011", "", "a result was computed and then withheld because it failed its own consistency check: {}"},
    // E-STAB
    {"E-STAB-001", "", "the Pauli and stabilizer surface is defined over GF(2) only; got {}. Qudit stabilizer codes are a different theory, not a generalisation applied here"},
    {"E-STAB-002", "", "{} needs {}, but got {}"},
    {"E-STAB-003", "", "Pauli operators are on {} and {} qubits; counts are not padded with identities automatically"},
    {"E-STAB-004", "", "generators {} and {} anticommute, so they generate no abelian group and stabilize no non-zero state"},
    {"E-STAB-005", "", "the CSS condition H_X · H_Zᵀ = 0 fails at entry ({}, {}): the X-type stabilizer from row {} of H_X anticommutes with the Z-type stabilizer from row {} of H_Z"},
    {"E-STAB-006", "", "the product of generators {} is −I, so the +1 eigenspace is {{0}} and the code encodes nothing"},
    {"E-STAB-007", "", "this [[{}, 0]] code has no logical qubits, so it has no minimum distance: N(S) \\ S is empty"},
    {"E-STAB-008", "", "an exhaustive distance search would enumerate 2^{} centralizer elements, past the cap of 2^{}"},
    {"E-STAB-009", "", "{} qubits exceeds this module's limit of {}"},
    {"E-STAB-010", "", "malformed Pauli operator: {}"},
    {"E-STAB-011", "", "listing this group would filter {} candidate matrices, past the cap of {}"},
    {"E-STAB-012", "", "operands live over different fields: {} and {}"},
    {"E-STAB-013", "", "a result failed its own consistency check and was withheld: {}. This is a bug in tessaryn's stabilizer layer, not in the input"},
    // E-CODE
    {"E-CODE-001", "", "a linear code needs a positive length; got n = {}, which leaves no coordinate for a weight to count"},
    {"E-CODE-002", "", "the minimum distance must lie in 1..={}; got d = {}"},
    {"E-CODE-003", "", "the GF(q) backend refused `{}`: {}"},
    {"E-CODE-004", "", "exhaustive enumeration of {} codewords of length {} is past the cap ({}); there is no partial answer, because a minimum distance from a truncated search is an upper bound on the distance wearing the distance's name"},
    {"E-CODE-005", "", "the Delsarte programme is capped at length {}; got n = {}"},
    {"E-CODE-006", "", "this is not the weight distribution of a linear code: {}"},
    {"E-CODE-007", "", "the exact simplex did not certify a bound: {}; the Delsarte programme is feasible and bounded by construction, so this is a bug and the (uncertified) number is withheld rather than returned"},
    {"E-CODE-008", "", "unusable alphabet size q = {}: {}"},
    // E-NUMF
    {"E-NUMF-001", "", "the defining polynomial is zero; a number field needs a polynomial of degree at least 1"},
    {"E-NUMF-002", "", "defining polynomial of degree {} is outside 1..={}; degree 0 would make Q[x]/(f) the zero ring, not a field"},
    {"E-NUMF-003", "", "{} is reducible over Q ({} divides it), so Q[x]/(f) is a ring with zero divisors rather than a field"},
    {"E-NUMF-004", "", "{} is not a rational number"},
    {"E-NUMF-005", "", "zero has no inverse and cannot be divided by"},
    {"E-NUMF-006", "", "operands live in different number fields: Q[x]/({}) and Q[x]/({})"},
    {"E-NUMF-007", "", "element has {} coefficients but the field has degree {}; an element is a polynomial of degree < {} in the generator"},
    {"E-NUMF-008", "", "Q(zeta_{}) is out of range: n must be at least 1 and phi(n) at most {}"},
    // E-THETA
    {"E-THETA-001", "", "this build's FLINT does not provide the `{}` layer; theta and modular functions need FLINT >= 3.1 (>= 3.4 for acb_theta)"},
    {"E-THETA-002", "", "FLINT ball ABI mismatch: {}"},
    {"E-THETA-003", "", "working precision {} is outside 2..={} bits"},
    {"E-THETA-004", "", "genus {} is outside 1..={}; theta returns 4^g values, so the output alone is exponential in the genus"},
    {"E-THETA-005", "", "{} needs {} entries but {} were given"},
    {"E-THETA-006", "", "the period matrix is not symmetric: entry ({}, {}) and ({}, {}) are different balls"},
    {"E-THETA-007", "", "the imaginary part of this genus-{} period matrix could not be proved positive definite at {} bits, so it is not certainly in the Siegel upper half-space"},
    {"E-THETA-008", "", "theta characteristic {} is outside 0..4^{}"},
    {"E-THETA-009", "", "{} needs tau with a certainly positive imaginary part"},
    {"E-THETA-010", "", "{} reached {} bits of relative accuracy at a working precision of {} bits, short of the {} asked for"},
    {"E-THETA-010", "infinite", "{} came back with an infinite radius at a working precision of {} bits, short of the {} bits asked for"},
    {"E-THETA-011", "", "{} could not be bounded at all: the result has an infinite radius"},
    {"E-THETA-012", "", "the {} has an exponent outside the range that can be moved between FLINT and MPFR without rounding"},
    // E-MATGRP
    {"E-MATGRP-001", "", "a matrix-group element must be square; got {}x{}"},
    {"E-MATGRP-002", "", "this group acts in dimension {}; got something of dimension {}. Degrees are not padded automatically"},
    {"E-MATGRP-003", "", "this group is over {} and the matrix is over {}; two isomorphic fields with different defining polynomials are different fields here"},
    {"E-MATGRP-004", "", "generator {} is singular, so it is not an invertible matrix and generates no group"},
    {"E-MATGRP-005", "", "degree {} exceeds the matrix-group limit of {}"},
    {"E-MATGRP-006", "", "an orbit on vectors passed {} points, above the cap of {}; the stabilizer chain stores a transversal matrix per orbit point"},
    {"E-MATGRP-007", "", "Schreier–Sims exhausted its budget of {} matrix operations without completing the chain; no order is reported, because an incomplete chain reports a proper divisor of the true order"},
    {"E-MATGRP-008", "", "the group has order {}, above the enumeration cap of {}; its order is known exactly but its elements will not be listed"},
    {"E-MATGRP-009", "", "this operation enumerates GF(q) itself and q = {} is above the cap of {}"},
    {"E-MATGRP-010", "", "no {} construction here: {}"},
    {"E-MATGRP-011", "", "the algebra commuting with the generators has GF(q)-dimension {}, so enumerating it means {} matrices, above the cap of {}"},
    {"E-MATGRP-012", "", "the zero vector spans no 1-dimensional subspace and has no canonical scaling"},
    {"E-MATGRP-013", "", "internal matrix-group invariant violated: {}"},
    // E-FPGRP
    {"E-FPGRP-001", "", "word letter {} names no generator of a presentation with {} of them; letters are signed and 1-based (+1 is the first generator, -1 its inverse) and 0 is not a letter"},
    {"E-FPGRP-002", "", "malformed presentation: {}"},
    {"E-FPGRP-003", "", "cannot parse word at byte {}: {}"},
    {"E-FPGRP-004", "", "coset enumeration did not complete within {} cosets ({} live of {} defined); this is NOT a claim that the group is infinite, nor that it is finite"},
    {"E-FPGRP-005", "", "the group is infinite: its abelianisation is {}, which has an infinite cyclic factor, so no finite order exists to report"},
    {"E-FPGRP-006", "", "a coset cap of {} is above the ceiling of {} for this rank; the table costs 2 * rank machine words per coset"},
    {"E-FPGRP-007", "", "coset {} is outside 0..{}; cosets are 0-based and coset 0 is the subgroup H itself"},
    {"E-FPGRP-008", "", "group cohomology is implemented for degrees 0..={}; H^{} is not available"},
    {"E-FPGRP-009", "", "cohomology computation too large: {}"},
    {"E-FPGRP-010", "", "malformed module: {}"},
    {"E-FPGRP-011", "", "the supplied matrices do not define an action of this group on this module: {}"},
    {"E-FPGRP-012", "", "internal fp-group invariant violated: {}"},
    {"E-FPGRP-012", "unknown", "internal fp-group invariant violated: unknown error kind"},
    {"E-FPGRP-013", "", "this word would have {} letters, above the cap {}; exponents nest, so the ceiling is on the length of the result and not on any one exponent"},
    {"E-FPGRP-014", "", "|G| = {} is above the multiplication-table cap {}; the table is {}^2 words and {}^2 transversal traces"},
    // E-CHAR
    {"E-CHAR-001", "", "the group has order {}, above the conjugacy-class enumeration cap of {}; classes here are found by conjugating every element, so its order is known exactly but its classes will not be listed"},
    {"E-CHAR-002", "", "a conjugacy-class cap of {} is above the hard ceiling of {}"},
    {"E-CHAR-003", "", "exp G = {}, so character values live in Q(zeta_{}) of degree phi({}) = {}, above this module's ceiling of {}"},
    {"E-CHAR-004", "", "no prime p = 1 (mod {}) with p > {} was found at or below {}"},
    {"E-CHAR-005", "", "{} is not an element of this group"},
    {"E-CHAR-006", "", "class index {} is out of range: this group has {} conjugacy classes"},
    {"E-CHAR-007", "", "the computed result failed its own {} check and was withheld: {}"},
    {"E-CHAR-008", "", "the class multiplication matrices split the space into {} common eigenspaces, not the {} required"},
    {"E-CHAR-009", "", "internal character-table invariant violated: {}"},
};

// The forms sorted by (code, key), built on first use, for binary search.
const std::vector<const MessageForm*>& sorted_forms() {
  // The function-local static is initialised once, on the first call, and the language makes
  // concurrent first callers wait for that one initialisation. The lambda lets the vector be
  // filled and sorted before it becomes const, so no caller can see it half sorted. Since the
  // table is constexpr, it is ready even when a lookup runs while other static objects are still
  // being initialised.
  static const std::vector<const MessageForm*> sorted = [] {
    // The index holds pointers and not copies of the forms, so the table itself stays constant and
    // in its written order. The pointers stay valid because the table has static storage and never
    // moves.
    std::vector<const MessageForm*> v;
    // The final size is known from the table, so one allocation is enough and the pushes below
    // never regrow the vector.
    v.reserve(std::size(kForms));
    // The loop variable has to be a reference. With a by-value variable, the address taken here
    // would be that of a loop-local copy, and each stored pointer would dangle as soon as its
    // iteration ended.
    for (const MessageForm& f : kForms) v.push_back(&f);
    // The sort is not stable, so the order of two entries that shared both code and key would be
    // unspecified, and so would the one a lookup answers with. Keep every (code, key) pair unique
    // when adding a form.
    std::sort(v.begin(), v.end(), [](const MessageForm* a, const MessageForm* b) {
      // The code decides first and the key only breaks ties, so all forms of one code stand
      // together with the empty key in front: E-ODE-001 with "" comes before E-ODE-001 with
      // "detail". The comparison is bytewise and not by family: E-MAT-004 comes before
      // E-MATGRP-001 because '-' is a smaller byte than 'G'. The binary search in message_form
      // must use exactly this order; change both together.
      return a->code != b->code ? a->code < b->code : a->key < b->key;
    });
    // The lambda is called on the spot, and what it returns initialises the static. The local
    // vector is moved or built in place, so the pointers are not copied one by one.
    return v;
  }();
  // Returning a reference is fine here because the static outlives the call. Callers must not copy
  // it per lookup, since that would allocate on each message.
  return sorted;
}

}  // namespace

// Gives the forms in the order they are written in the table, not in the sorted order of the
// lookup index, and does not cause that index to be built. The span points straight into static
// storage, so it can be kept, and nothing is copied.
std::span<const MessageForm> message_forms() noexcept { return kForms; }

// Finds one form by exact match of code and key with a binary search over the sorted index. An
// absent pair is an ordinary answer, nullopt, and there is no fallback from an unknown key to the
// main form of the code. That lets detail_message use it to ask whether a form exists, while
// format_message_form treats the same answer as fatal.
std::optional<std::string_view> message_form(std::string_view code, std::string_view key) noexcept {
  // Binding by reference matters: plain auto would copy the whole vector of pointers on every
  // lookup.
  const auto& sorted = sorted_forms();
  // Finds the first entry that is not less than the wanted pair. The pair holds two string views,
  // so the probe copies no characters, and it lives until the end of the full expression, which
  // covers the whole search.
  auto it = std::lower_bound(sorted.begin(), sorted.end(), std::pair{code, key},
                             [](const MessageForm* f, const std::pair<std::string_view, std::string_view>& k) {
                               // This is the sort's order again, with a table entry on the left
                               // and the wanted pair on the right, which is the argument order
                               // lower_bound calls it with. If it differed from the sort, the
                               // range would not be partitioned for the search and existing forms
                               // could go unfound.
                               return f->code != k.first ? f->code < k.first : f->key < k.second;
                             });
  // lower_bound gives a position, not a match, so all three tests are needed, with the end test
  // first because the others dereference the iterator. For E-DAE-003 with key "x" the search lands
  // on E-DEPTH-001, and the code differs. For E-ODE-001 with key "b" it lands on the "detail"
  // entry, where the code agrees and only the key test rejects it. A code that sorts after the
  // last entry gives the end iterator.
  if (it == sorted.end() || (*it)->code != code || (*it)->key != key) return std::nullopt;
  // The view refers to the table's own text, so it stays valid for the whole run and does not
  // depend on the code or key passed in.
  return (*it)->form;
}

// Counts the {} places of a form in one pass from left to right, or answers -1 when a brace has no
// partner. The accepted syntax is small: {} is a field, {{ and }} are literal braces, and nothing
// may stand inside a field, so "{0}" gives -1. format_message_form relies on this check before it
// reads ahead without bounds tests, so the two must keep the same rules.
int form_field_count(std::string_view form) noexcept {
  // An empty form, or one without braces, leaves this at 0. Zero is therefore a valid answer
  // meaning fixed text, and detail_message tests for it; only -1 marks a malformed form.
  int fields = 0;
  // The scan goes byte by byte although many forms hold UTF-8 text. That works because every byte
  // of a multi-byte UTF-8 character is 0x80 or above and so can never equal one of the two ASCII
  // braces.
  for (size_t i = 0; i < form.size(); ++i) {
    char c = form[i];
    // An opening brace must be judged together with the byte after it. Pairs are taken greedily
    // from the left, so "{{}}" is two literal braces and no field, while "{}}}" is one field
    // followed by one literal closing brace.
    if (c == '{') {
      // The bounds test comes first because the brace may be the last byte of the form. In that
      // case both look-ahead branches fail and the form is reported as malformed.
      if (i + 1 < form.size() && form[i + 1] == '{') {
        // Steps over the second brace of the pair, and the loop's own increment then moves past
        // it. Without this step the second brace would be read as the start of a new pair: in
        // "{{0}}" it would meet the 0 and give -1.
        ++i;
      } else if (i + 1 < form.size() && form[i + 1] == '}') {
        // Only this branch counts. Traced on the E-GRP-001 form, "{{0, …, {}}}: {}" has a literal
        // opening brace, a field, a literal closing brace and a second field, so the count is 2.
        ++fields;
        // The closing brace belongs to this field. Left in place, it would reach the branch for
        // closing braces on the next turn and be taken for a lone one, or be paired wrongly with a
        // literal brace that follows.
        ++i;
      } else {
        // Reached for an opening brace at the very end, or one followed by anything other than a
        // brace. The count so far is dropped, so a form with one bad brace is refused as a whole.
        return -1;
      }
    } else if (c == '}') {
      // The closing brace of a field has already been skipped, so a closing brace seen here can
      // only be the first half of a doubled one or an error. The form "{{}" fails here: its first
      // two bytes are a literal brace, and the third has no partner.
      if (i + 1 < form.size() && form[i + 1] == '}') {
        // Skips the partner, so that a run of four closing braces counts as two literal braces and
        // not as overlapping pairs.
        ++i;
      } else {
        // A single closing brace is refused and not passed through as text. To show one in a
        // message, the table entry has to double it, as "{{0}}" in E-STAB-006 does to print {0}.
        return -1;
      }
    }
  }
  // Reached only when every brace found its partner, so a result of 0 or more also says that the
  // form is well formed.
  return fields;
}

// Looks up the form, checks that it is well formed and takes exactly as many fields as were given,
// then copies it while putting each field text in place of the next {}. Fields are matched by
// position alone: E-POOL-002 with "f", "2" and "3" gives "f takes 2 arguments, got 3", and
// swapping two of them goes unnoticed. Both checks come before any output is built.
std::string format_message_form(std::string_view code, std::string_view key,
                                std::initializer_list<MessageField> fields) {
  // The key must name an entry exactly. An empty key means the entry whose key is empty, not
  // whichever form of the code comes first.
  std::optional<std::string_view> found = message_form(code, key);
  // A code that exists can still end up here. E-NT-002, E-IDEAL-004 and E-PROB-005, for example,
  // have only keyed entries, so they have no form under the empty key.
  if (!found) {
    // The text names both key and code, because either can be the wrong half. The statement after
    // this block dereferences the optional, so the code depends on panic not returning.
    panic(std::string("the error catalogue has no message form '") + std::string(key) + "' for " + std::string(code));
  }
  // A cheap view of the table's text; the form is only read below and the message is written to a
  // separate string.
  std::string_view form = *found;
  // The count is made on every call, from the form itself, so no table entry has to state how many
  // fields it takes and the number cannot drift from the wording.
  int wanted = form_field_count(form);
  // One comparison covers two failures. A wrong number of fields differs from the count, and a
  // malformed form gives -1, which no list size can equal, so a badly braced entry never reaches
  // the copy loop. The cast keeps the comparison signed on both sides. Changing the number of {}
  // in a table entry means changing each call that fills it, and the mismatch shows only when that
  // message is produced.
  if (wanted != static_cast<int>(fields.size())) {
    // For a malformed form the number printed here is -1, so "takes -1 fields" points to a brace
    // error in the table entry and not to a caller that passed the wrong list.
    panic(std::string("the message form '") + std::string(key) + "' of " + std::string(code) + " takes " +
          std::to_string(wanted) + " fields, not " + std::to_string(fields.size()));
  }
  // Together with the form's length this gives an upper bound for the message, in bytes, so the
  // string can be built with one allocation.
  size_t extra = 0;
  for (const MessageField& f : fields) extra += f.text().size();
  std::string out;
  // The bound is a little generous, since it still counts two bytes for each {} and both halves of
  // a doubled brace. For "io error: {}" and the field "disk full" it reserves 12 + 9 = 21 bytes,
  // while the message takes 19.
  out.reserve(form.size() + extra);
  // Walks the fields in step with the {} places. The equality checked above means it is advanced
  // exactly as often as there are fields, so it is never dereferenced at the end, and no field is
  // left unused. For a form without fields it is never dereferenced at all.
  const MessageField* next = fields.begin();
  // This loop reads braces by the same left-to-right pairing as form_field_count. Any new escape
  // or field syntax has to be added in both places, or the number of fields consumed here would no
  // longer match the number checked.
  for (size_t i = 0; i < form.size(); ++i) {
    char c = form[i];
    // Reading one byte ahead needs no bounds test, because the check above has shown that each
    // brace which starts a pair is followed by its partner. A brace can therefore not be the last
    // byte when this line examines it.
    if (c == '{' && form[i + 1] == '}') {
      // The field text is appended as it is and never scanned, so braces inside it have no
      // meaning: a field "{x}" appears as {x}. This also allows a message to be put together in
      // two steps, such as the "precision" text of E-IO-009 given as the single field of that
      // code's main form.
      out += next->text();
      // Moves on once per {}, so each place takes a fresh field. A form that shows the same value
      // twice, like the main form of E-LIMIT-006, must be given that value once for every place.
      ++next;
      // Skips the closing brace of the field. Otherwise the next turn would take it for half of a
      // doubled brace, print it and swallow the byte that follows.
      ++i;
    } else if (c == '{' || c == '}') {
      out += c;  // a doubled brace
      // Skips the second half, so the pair comes out as one character: "{{0}}" becomes {0}. Since
      // the form was found well formed and the field case was handled first, whatever brace
      // reaches this branch is known to be doubled.
      ++i;
    } else {
      // Everything else is copied byte for byte, so multi-byte characters such as ≥ or ℚ arrive
      // whole, one byte per turn.
      out += c;
    }
  }
  return out;
}

// Fills the main form of a code, the one stored under the empty key. It keeps the strict rules of
// format_message_form, so the number of fields must fit exactly, and a code that has only keyed
// entries, such as E-NT-001 or E-LINALG-011, panics here.
std::string format_message(std::string_view code, std::initializer_list<MessageField> fields) {
  // The empty braces become an empty key, which matches the "" written in the table.
  return format_message_form(code, {}, fields);
}

// Same as the version with a key, asked for the main form. Passing the empty key matters beyond
// the lookup: it is also the condition under which a fixed text may be replaced by the code's
// "detail" form.
std::string detail_message(std::string_view code, std::string_view detail) { return detail_message(code, {}, detail); }

// Builds a message for an error that carries at most one piece of free text, where the caller need
// not know whether the form has a place for it. The form's field count decides: a form with one
// field gets the detail, a fixed form is used alone or gives way to the code's "detail" form, and
// an empty code passes the detail through. Text is dropped without notice when a fixed form has
// nowhere to put it.
std::string detail_message(std::string_view code, std::string_view key, std::string_view detail) {
  // Kinds without a catalogue code, such as the budget stops of DaeErrorKind and DiffAlgError,
  // have an empty string as their code, and for them the text given is already the whole message.
  // This must come before the lookup: no entry has an empty code, so going on would end in a
  // panic. The key plays no part in this case.
  if (code.empty()) return std::string(detail);
  // The direct lookup is there to inspect the form without panicking. An unknown pair is left to
  // the last line of the function, where format_message_form reports it with code and key.
  std::optional<std::string_view> form = message_form(code, key);
  // Tests for exactly 0, not for "no usable field": a malformed form counts as -1, fails this test
  // and goes on to the strict path, where it causes a panic and is not printed with its bad
  // braces.
  if (form && form_field_count(*form) == 0) {
    // The key "detail" is reserved for this switch, and an entry under it must take exactly one
    // field. E-ODE-001 with the detail "2 and 3" thus gives "variable and RHS count mismatch: 2
    // and 3". An empty detail keeps the plain form, which avoids a message ending in a bare
    // separator, and a named key is never replaced, because the caller asked for that wording. The
    // lookup stands last so that it runs only when the cheaper tests pass.
    if (key.empty() && !detail.empty() && message_form(code, "detail"))
      return format_message_form(code, "detail", {detail});
    // The fixed text stands alone here, because the detail is empty, a key was named, or the code
    // has no "detail" entry. For example, E-DAE-003 with a detail of "row 4" still reads "DAE is
    // structurally inconsistent". No fields are passed, which agrees with the count of 0 found
    // above.
    return format_message_form(code, key);
  }
  // The normal case is a form with one field: E-DAE-001 with "x" gives "differentiation error: x".
  // An empty detail is filled in as well and leaves the text ending after the colon and space. An
  // unknown pair, a malformed form or one that takes two or more fields also comes this way and
  // panics, so a code like E-GFQ-006, which names two fields, has to go through format_message
  // instead.
  return format_message_form(code, key, {detail});
}

}  // namespace tessaryn::error_catalog
