// The rows of the error catalogue.
#include "error_catalog/error_catalog.h"

namespace tessaryn::error_catalog {
namespace {

// Holds the fixed table that ties each error code to its texts, and answers lookups in it by code.
// One function hands out the whole table as a span; the others look a code up with the same linear
// search and return either the row or one of its two texts. A row's own raised text takes
// precedence over its catalogue remediation when an error is raised, and the remediation serves as
// the fallback. The table is constant and has static storage, so the functions share no changing
// state and may be called in any order.
constexpr ErrorCatalogEntry kRows[] = {
    // E-POLY
    {"E-POLY-001", "ConversionError", "remove the unsupported symbol, or declare it as a parameter", 0, "pass all free variables in the `vars` argument to poly_normal"},
    {"E-POLY-002", "ConversionError", "all coefficients must be rational integers; rationalize or substitute", 0, "rational/float coefficients not allowed; multiply through by the denominator"},
    {"E-POLY-003", "ConversionError", "only non-negative integer exponents are supported in poly_normal", 0, "negative exponent yields a rational function; use RationalFunction.from_symbolic(numer, denom, vars) instead"},
    {"E-POLY-004", "ConversionError", "reduce the degree (e.g. substitute t = x^k), or keep the expression symbolic", 0},
    {"E-POLY-005", "ConversionError", "substitute a concrete integer for the exponent before calling poly_normal", 0, "symbolic exponents are not supported; substitute concrete values first"},
    {"E-POLY-006", "ConversionError", "only polynomial expressions are supported; remove transcendental functions", 2, "not a polynomial; wrap in the function only after rational reduction"},
    {"E-POLY-007", "ConversionError", "ensure the denominator is non-zero before converting", 1, kRaisedWithout},
    {"E-POLY-008", "FactorError", "factorization is only defined for non-zero polynomials", 0},
    {"E-POLY-009", "FactorError", "pass a prime modulus p ≥ 2; factorisation modulo a composite number is not supported", 0, "use a prime modulus p ≥ 2 that fits in a machine word (FLINT `nmod`); ℤ/nℤ for composite n is not a field"},
    {"E-POLY-010", "FactorError", "report the polynomial as a minimal failing example", 4},
    // E-DIFF
    {"E-DIFF-001", "DiffError", "a function applied with pool.func has no derivative rule: write it through the built-in functions (tessaryn.sin, tessaryn.exp, ...) and differentiate that", 2},
    {"E-DIFF-002", "DiffError", "symbolic exponents require the chain rule: grad(expr, [var]) differentiates powers with symbolic exponents, such as x**x", 0},
    {"E-DIFF-003", "DiffError", "diff_forward knows sin, cos, exp, log, sqrt, atan and rational exponents: use diff(expr, var) or grad(expr, [var]) for the other built-in functions", 2},
    {"E-DIFF-004", "DiffError", "substitute a concrete exponent first, or use grad(expr, [var]), which differentiates powers with symbolic exponents", 0},
    // E-SIMPLIFY
    {"E-SIMPLIFY-001", "AssumptionError", "remove the conflicting refinement or create a separate Assumptions(pool)", 1},
    // E-SERIES
    {"E-SERIES-001", "SeriesError", "ensure all functions are registered primitives with differentiation rules", 2},
    {"E-SERIES-002", "SeriesError", "pass order >= 1 (exclusive truncation degree in x)", 0, "pass order >= 1 (exclusive truncation degree in x); if the order was already positive the expansion exceeded the work ceiling — ask for a lower order, or simplify the expression so its derivatives close"},
    {"E-SERIES-003", "SeriesRefusal", "ask for a lower order, raise the budget, or rewrite the expression so its repeated derivatives close", 3, "ask for a lower order, raise the budget, or rewrite the expression so its repeated derivatives close (nested radicals grow by a constant factor per coefficient)"},
    {"E-SERIES-004", "SeriesRefusal", "the expansion point is a branch point, an essential singularity, or a removable one this engine cannot cancel: cancel the singular factor by hand, expand about a nearby regular point, or use `limit` for the single value you need", 1, "the expansion point is a branch point, an essential singularity, or a removable one this engine cannot cancel: cancel the singular factor by hand (`cancel`/`together`), expand about a nearby regular point, or use `limit` for the single value you need"},
    {"E-SERIES-005", "PuiseuxError", "a logarithm of a vanishing quantity (`sqrt(x)*log x`) needs a Puiseux-log/transseries type this engine does not have, and an essential singularity has no truncation exponent at all: factor the log term out by hand, or expand about a nearby regular point. A ramification index past the verifiable range is the third reading: such an exponent is out of reach, so rewrite the expression with a smaller denominator in its exponents", 1},
    {"E-SERIES-006", "PuiseuxError", "ask for a lower order, or expand about a point where the function is real and its heads have numeric kernels; an unverified expansion is withheld rather than returned", 2},
    // E-INT
    {"E-INT-001", "IntegrationError", "use a numeric integrator for arbitrary functions", 2, "no method of this integrator found an antiderivative; verified_integral(expr, var, a, b) gives the value of a definite integral as a rigorous enclosure"},
    {"E-INT-002", "IntegrationError", nullptr, 1},
    {"E-INT-003", "IntegrationError", "v1.1 supports sqrt(P(x)) only; higher-degree radicals planned for v2.0", 2, "v1.1 supports sqrt(P(x)) only; higher-degree radicals (cbrt, nth-root) are planned for v2.0"},
    {"E-INT-004", "IntegrationError", "no elementary antiderivative exists; use a numeric integrator or elliptic-integral library", 1, "this integrand has no closed-form antiderivative in terms of elementary functions; use a numeric integrator or elliptic-integral library"},
    // E-MAT
    {"E-MAT-001", "MatrixError", "check that row/column counts agree", 0, "ensure all rows have the same column count and operand dimensions match"},
    {"E-MAT-002", "MatrixError", "use pseudo-inverse for rectangular matrices", 0, "determinant and inverse require a square matrix; use the pseudo-inverse for rectangular matrices"},
    {"E-MAT-003", "MatrixError", "check for linear dependence in the rows/columns", 1, "check your system of equations for linear dependence; if the entries are symbolic, substitute concrete values for the parameters"},
    {"E-MAT-004", "MatrixError", "rewrite the entries into a form whose determinant's vanishing is decidable, or substitute concrete values", 2},
    // E-EIGEN
    {"E-EIGEN-001", "EigenError", "pass a square n×n matrix", 0},
    {"E-EIGEN-002", "EigenError", "ensure det(λI−M) is a ℤ-polynomial in the fresh λ variable", 0, "entries must simplify to rationals/constants so det(λI−M) is a polynomial in λ"},
    {"E-EIGEN-003", "EigenError", "report the polynomial as a minimal failing example", 4, kRaisedWithout},
    {"E-EIGEN-004", "EigenError", "irreducible characteristic factors of degree > 2 require a future algebraic-number extension", 2, "degree-4+ irreducible characteristic factors require a CAS / algebraic-numbers extension; for a spectrum that did not verify, substitute concrete entries or use numeric root finding"},
    {"E-EIGEN-005", "EigenError", "the matrix is defective or the eigenbasis is incomplete", 1, "use Jordan-form tooling or restrict to diagonalizable matrices"},
    {"E-EIGEN-006", "EigenError", "nullspace elimination failed; try a purely rational or ℚ(i) spectrum", 2, "try a purely rational spectrum or a matrix with quadratic splitting only over ℚ"},
    {"E-EIGEN-007", "EigenError", "eigenvector matrix is singular; check multiplicities", 1, "the computed eigenvectors are linearly dependent; check multiplicities or input"},
    {"E-EIGEN-008", "SpectrumRefusal", "substitute concrete numbers for any symbolic entries, or use real_roots / numeric eigenvalues for this matrix", 1},
    // E-LINALG
    {"E-LINALG-001", "LinearAlgebraError", "pass a square n×n matrix", 0, "pass a square matrix"},
    {"E-LINALG-002", "LinearAlgebraError", "nullspace elimination failed; try rational entries", 2, "try a matrix with rational entries or a ℚ-splitting spectrum"},
    {"E-LINALG-003", "LinearAlgebraError", "Cholesky requires symmetric positive definite input", 1, "Cholesky requires a symmetric positive definite matrix"},
    {"E-LINALG-004", "LinearAlgebraError", "ensure det(λI−M) is a polynomial in λ", 0, "entries must simplify to rationals so det(λI−M) is a polynomial in λ"},
    {"E-LINALG-005", "LinearAlgebraError", nullptr, 4},
    {"E-LINALG-006", "LinearAlgebraError", "irreducible factor of degree > 2 in minimal polynomial", 2, "minimal polynomial has an irreducible factor of degree > 2"},
    {"E-LINALG-007", "LinearAlgebraError", "use rational entries for Smith-based decompositions", 2, "use entries this routine can work over: rational or integer entries for Smith-based decompositions, and entries whose vanishing is decidable for elimination"},
    {"E-LINALG-008", "LinearAlgebraError", "similarity transform matrix is singular", 1, "no verified similarity transform is available for this matrix; substitute concrete values for any parameters"},
    {"E-LINALG-009", "LinearAlgebraError", "matrix entries must be rational constants", 0, "convert symbolic entries to rationals before calling this routine"},
    {"E-LINALG-010", "LinearAlgebraError", "rewrite the entry into a form whose vanishing is decidable, or substitute concrete values for the parameters", 2},
    {"E-LINALG-011", "MatrixExpRefusal", "substitute concrete numbers for any symbolic entries, or state the assumption that makes the eigenvalue gap non-zero", 2},
    // E-ODE
    {"E-ODE-001", "OdeError", "number of state variables must equal number of RHS expressions", 0, "the number of state variables must equal the number of right-hand-side expressions"},
    {"E-ODE-002", "OdeError", "use lower_to_first_order() before passing to a solver", 0, "use lower_to_first_order() to reduce higher-order ODEs to first-order form"},
    {"E-ODE-003", "OdeError", "check differentiability of all functions in the system", 2, "check that all functions in the ODE are differentiable; unknown functions block lowering"},
    {"E-ODE-010", "DsolveError", nullptr, 2, "the ODE is outside the implemented classical classes, or a required integral is non-elementary; check the equation form"},
    {"E-ODE-011", "DsolveError", nullptr, 0, "the solver found a candidate that did not verify by substitution; this is reported rather than returned as a (possibly wrong) answer"},
    {"E-ODE-012", "DsolveError", nullptr, 0, "ensure the equation only contains differentiable functions"},
    {"E-ODE-013", "DsolveError", "the ODE class was recognised but the quadrature it needs is not elementary for this integrator", 2, "the ODE was classified, but the integral the method needs is not elementary for this integrator; the message names the class and the integrand that failed"},
    {"E-ODE-014", "DsolveError", "supply a particular solution; no general-Riccati closed form is attempted", 2, "supply a particular solution, or expect a closed form outside the elementary/special-function vocabulary this solver emits"},
    {"E-ODE-020", "NumericOdeError", nullptr, 0},
    {"E-ODE-021", "NumericOdeError", nullptr, 3, "try a larger rtol/atol or check for singularities in the vector field"},
    {"E-ODE-022", "NumericOdeError", nullptr, 3, "increase max_steps or use a larger step size"},
    {"E-ODE-023", "NumericOdeError", nullptr, 0, "check that the vector field is well-defined on [t_start, t_end]"},
    {"E-ODE-024", "NumericOdeError", nullptr, 2, "all symbols in the RHS must be either the time variable or a state variable"},
    {"E-ODE-025", "NumericOdeError", nullptr, 0, "supply one initial value per state variable"},
    {"E-ODE-026", "NumericOdeError", nullptr, 0, "set t_end > t_start for forward integration"},
    {"E-ODE-027", "NumericOdeError", nullptr, 0, "use finite steps with 0 < h_min <= h_max (and h > 0 for rk4) and finite tolerances rtol, atol >= 0"},
    {"E-ODE-030", "DsolveSystemError", "each right-hand side must be affine in the state variables", 0},
    {"E-ODE-031", "DsolveSystemError", "y' = A(t)y needs a Magnus/Peano series, not e^{At}", 2},
    {"E-ODE-032", "DsolveSystemError", "substitute concrete values for the symbolic entries of A, or use a 2x2/3x3 or triangular system", 2},
    {"E-ODE-033", "DsolveSystemError", "the forcing term has no elementary antiderivative against the fundamental matrix", 2},
    {"E-ODE-034", "DsolveSystemError", nullptr, 0},
    {"E-ODE-040", "SeriesOdeError", "ensure p, q, r are analytic at x0 with rational Taylor coefficients", 2},
    {"E-ODE-041", "SeriesOdeError", "no Frobenius series exists at an irregular singular point; expand about an ordinary or regular-singular point instead", 1},
    {"E-ODE-042", "SeriesOdeError", "the indicial equation has irrational roots, outside the rational-recurrence path this solver uses", 2},
    {"E-ODE-043", "SeriesOdeError", "supply a non-zero coefficient for y''; p = 0 is not a second-order ODE", 0},
    {"E-ODE-044", "SeriesOdeError", "the candidate series did not satisfy the ODE exactly, so it is withheld rather than returned; report the equation as a minimal failing example", 4},
    {"E-ODE-045", "SeriesOdeError", "the logarithmic second solution is intractable for this equation; the first solution is available on its own", 2},
    // E-DAE
    {"E-DAE-001", "DaeError", "ensure all functions are differentiable before calling pantelides()", 2},
    {"E-DAE-002", "DaeError", "DAE index exceeds depth-10 limit; reformulate the model", 0},
    {"E-DAE-003", "DaeError", "check constraint count against variable count", 0},
    // E-DIFFALG
    {"E-DIFFALG-001", "DiffAlgError", "ensure the DAE is polynomial in its state and derivative symbols", 2},
    {"E-DIFFALG-002", "DiffAlgError", "declare all jet variables; remove transcendental functions", 0},
    {"E-DIFFALG-003", "DiffAlgError", nullptr, 0},
    // E-SOLVE
    {"E-SOLVE-001", "SolverError", "rewrite every equation as a polynomial or rational function of the declared variables before solving", 0, "ensure all equations are polynomial or rational in the declared variables; transcendental functions are not supported"},
    {"E-SOLVE-002", "SolverError", "reduce the system so back-substitution meets univariate factors of degree at most 2, or solve it numerically", 2, "degree > 2 univariate solving is not yet implemented symbolically; retry with numeric=True or method=\"homotopy\""},
    {"E-SOLVE-003", "SolverError", "pass as many equations as variables when asking for the finitely many solutions of a system", 0, "provide one equation per variable for zero-dimensional system solving"},
    {"E-SOLVE-004", "TriangularizeRefusal", "this ideal needs a splitting triangular decomposition (Lazard–Kalkbrener on the initials), which is not implemented; use GroebnerBasis.compute(equations, vars) or primary_decomposition(equations, vars) instead", 2},
    {"E-SOLVE-005", "UndefinedEquation", "a denominator simplifies to zero, so the equation denotes no function; check the equation for a subtraction that cancels", 0},
    {"E-SOLVE-006", "SolverError", "solve for an unknown of domain Real or Complex: the answer is then the principal value, and the warning that comes with it names every other solution, among which those in the domain can be chosen", 2},
    {"E-SOLVE-007", "SolverError", "call solve without numeric=True for the exact solutions, or substitute numbers for the other symbols before solving", 2},
    {"E-SOLVE-010", "SolverError", "the solver ran past its internal work limit; solve a smaller system, or split the variables into independent groups first", 3, kRaisedWithout},
    {"E-SOLVE-011", "SolverError", "the solution set is too large to list; restrict the variables' domains or ask for a smaller system", 3, kRaisedWithout},
    // E-IDEAL
    {"E-IDEAL-001", "PrimaryDecompositionError", "pass at least one generator", 0},
    {"E-IDEAL-002", "PrimaryDecompositionError", "all generators must be polynomials in the same variable list", 0},
    {"E-IDEAL-003", "PrimaryDecompositionError", "the saturation split recursed past its depth limit; simplify the generating set", 3},
    {"E-IDEAL-004", "PrimaryDecompositionError", "report the generating set as a minimal failing example", 4},
    {"E-IDEAL-005", "IdealRefusal", "radical is certified for monomial, principal and zero-dimensional ideals; intersect the associated primes of a primary decomposition if one is available", 2},
    {"E-IDEAL-006", "IdealRefusal", "primary decomposition is certified for monomial and principal ideals, for saturation/CRT splits of them, and for shape-position zero-dimensional ideals; no general algorithm is implemented", 2},
    // E-HOMOTOPY
    {"E-HOMOTOPY-002", "HomotopyError", "raise the path cap with solve_numerical(equations, vars, max_bezout_paths=...), or solve the system exactly with solve(equations, vars)", 2},
    {"E-HOMOTOPY-003", "HomotopyError", "rescale the equations, or solve the system exactly with solve(equations, vars)", 3},
    {"E-HOMOTOPY-004", "HomotopyError", "rescale the equations, or solve the system exactly with solve(equations, vars); the path tracker's step sizes and step limit are fixed in solve_numerical", 3, "rescale the equations, or solve the system exactly with solve(equations, vars); the path tracker's step sizes, tolerances and step limit are fixed in solve_numerical"},
    // E-JIT
    {"E-JIT-001", "JitError", "compile only expressions built from the supported arithmetic and elementary functions, or evaluate this one with eval_expr instead", 2},
    {"E-JIT-002", "JitError", "the native code generator failed for this expression; retry with the interpreted tier, or report the expression as a minimal failing example", 3},
    {"E-JIT-003", "JitError", "no native code generator is available in this process; use the interpreted evaluator, or check jit_is_available() before compiling", 3},
    {"E-JIT-004", "JitError", nullptr, 0},
    {"E-JIT-005", "UnboundSymbolsError", "add every free symbol of the expression to the input list, or substitute a value for each parameter before compiling", 0},
    // E-CAD
    {"E-CAD-001", "CadError", "keep to polynomial atoms in at most two real variables with at most two quantifiers; if the sentence is already in that fragment, its solutions may lie only at an irrational boundary point, which cannot be tested exactly — substitute concrete values, use a strict inequality, or write it out for an SMT solver with to_smtlib(sentence)", 2, "use a purely polynomial constraint in one or two real variables with at most a 2-quantifier prefix; deeper nesting and full multivariate QE are incremental"},
    // E-CUDA
    {"E-CUDA-001", "CudaError", "this build has no usable CUDA device; run the computation on the CPU back end instead", 3},
    {"E-CUDA-002", "CudaError", "the GPU back end does not support this expression or operation; evaluate it on the CPU back end", 2},
    {"E-CUDA-003", "CudaError", "the GPU ran out of memory; evaluate fewer points per batch, or use the CPU back end", 3},
    {"E-CUDA-004", "CudaError", "the GPU back end supports double precision only; request float64 evaluation or use the CPU back end", 2},
    {"E-CUDA-005", "CudaError", "the CUDA driver or runtime could not be loaded; install a matching driver, or use the CPU back end", 3},
    {"E-CUDA-006", "CudaError", "a GPU kernel failed to launch or complete; retry with fewer points per batch, or use the CPU back end", 3},
    // E-POOL
    {"E-POOL-001", "PoolError", "build every argument from one ExprPool; an expression's id only has meaning inside the pool that interned it", 0},
    {"E-POOL-002", "PoolError", "a built-in function name has a fixed number of arguments; use a different name for a user-defined function of another arity", 0},
    // E-IO
    {"E-IO-001", "IoError", nullptr, 3},
    {"E-IO-002", "IoError", "file is not an tessaryn pool; check the path or regenerate it with ExprPool.save_to(path)", 0},
    {"E-IO-003", "IoError", "the file comes from a newer tessaryn or is damaged: read it with the version that wrote it, or regenerate it from source and write it again with ExprPool.save_to(path)", 0},
    {"E-IO-004", "IoError", "file was truncated (likely a crash during checkpoint); rerun from source and checkpoint again", 3},
    {"E-IO-005", "IoError", nullptr, 0},
    {"E-IO-006", "IoError", nullptr, 0},
    {"E-IO-007", "IoError", nullptr, 0},
    {"E-IO-008", "IoError", nullptr, 0},
    {"E-IO-009", "IoError", nullptr, 0},
    // E-MOD
    {"E-MOD-001", "ModularError", "use a prime modulus p ≥ 2, e.g. 101, 1009, 32749", 0},
    {"E-MOD-002", "ModularError", "ensure all images share the same variable ordering and modulus", 0},
    {"E-MOD-003", "ModularError", "provide at least one (MultiPolyFp, prime) pair", 0},
    {"E-MOD-004", "ModularError", "provide more modular images so the prime product M exceeds 2 * max_coeff²", 2},
    // E-LAT
    {"E-LAT-001", "LatticeError", "pass a non-empty matrix of integer rows, all of equal length", 0, "pass a non-empty list of equally long integer coefficient rows"},
    {"E-LAT-002", "LatticeError", "every row must lie in ℤ^m for fixed ambient dimension m", 0, "pad or trim rows so every basis vector lies in ℤ^m for fixed m"},
    {"E-LAT-003", "LatticeError", "pick δ strictly between ¼ and 1; the default δ = ¾ is standard", 0, "use the default δ = ¾, or choose another rational strictly between ¼ and 1"},
    {"E-LAT-004", "LatticeError", "check for rank deficiency; try a smaller basis or report a minimal reproducer", 2, "check for rank-deficient rows, reduce dimension, or report a bug with a minimal basis"},
    {"E-LAT-005", "LatticeGeometryError", "a Gram matrix has one row and one column per basis vector", 0},
    {"E-LAT-006", "LatticeGeometryError", "supply the full symmetric matrix G[i][j] = <b_i, b_j>", 0, "a Gram matrix is G[i][j] = <b_i, b_j>; supply the full symmetric matrix"},
    {"E-LAT-007", "LatticeGeometryError", "basis rows must be linearly independent and a Gram matrix positive definite", 0},
    {"E-LAT-008", "LatticeGeometryError", "exact SVP/CVP is exponential in the rank; project to a sublattice or use LLL instead of enumeration", 2, "enumeration is exponential in the rank; project to a sublattice or use LLL/BKZ approximations instead"},
    {"E-LAT-009", "LatticeGeometryError", "raise the enumeration node budget, lower the norm bound, or reduce the basis first", 3, "raise the node budget explicitly, lower the norm bound, or reduce the basis first"},
    {"E-LAT-010", "LatticeGeometryError", "scale the lattice to an integral Gram matrix, or ask for the minimum rather than a theta series", 2, "scale the lattice so that all inner products are integers, or ask for the minimum instead of a theta series"},
    {"E-LAT-011", "LatticeGeometryError", "supply a vector with one entry per ambient coordinate", 0},
    {"E-LAT-012", "LatticeGeometryError", "check the documented parameter range for this lattice constructor", 0, "check the documented parameter range for this constructor"},
    {"E-LAT-013", "LatticeGeometryError", "build the lattice from a basis if you need ambient coordinates", 0, "build the lattice from a basis (Lattice.from_basis(rows)) if you need ambient coordinates"},
    {"E-LAT-014", "LatticeGeometryError", "this is a bug: please report it with the lattice that produced it", 4},
    // E-LOGIC
    {"E-LOGIC-001", "LogicError", "pass a predicate or quantified Expr; use pool.gt/… or And/Or/Not", 0},
    // E-PSLQ
    {"E-PSLQ-001", "PslqError", "pass at least two floating-point constants to search for an integer relation among them", 0, "pass [x₀,…,x_{n−1}] with n ≥ 2"},
    {"E-PSLQ-002", "PslqError", "raise precision_bits, or check the literals: a constant that is zero to working precision leaves nothing to relate", 0, "use higher-precision inputs (strings or MPFR literals)"},
    {"E-PSLQ-003", "PslqError", "request at least 64 bits of precision with precision_bits", 0, "raise precision_bits — ≈664 bits ≈ 200 decimal digits"},
    // E-RSOLVE
    {"E-RSOLVE-001", "RsolveError", "write the recurrence as a sum of pool.func(seq, [n ± integer]) shifts plus a polynomial in n, then call rsolve(equation, n, seq_name)", 0, "use pool.func(name, [n + integer]) for shifts; keep coefficients rational and rhs polynomial in n"},
    {"E-RSOLVE-002", "RsolveError", "each addend may contain at most one sequence application; avoid products like n*f(n)", 0, "use pool.func(name, [n + integer]) for shifts; keep coefficients rational and rhs polynomial in n"},
    {"E-RSOLVE-003", "RsolveError", "clear denominators; the rhs must be a polynomial in the recurrence index", 0, "use pool.func(name, [n + integer]) for shifts; keep coefficients rational and rhs polynomial in n"},
    {"E-RSOLVE-004", "RsolveError", "order > 2 non-homogeneous systems and some characteristic factorizations are not implemented yet", 2, "use pool.func(name, [n + integer]) for shifts; keep coefficients rational and rhs polynomial in n"},
    {"E-RSOLVE-005", "RsolveError", "pass exactly order-many initial samples as a dict n → Expr value", 0, "use pool.func(name, [n + integer]) for shifts; keep coefficients rational and rhs polynomial in n"},
    // E-DIOPH
    {"E-DIOPH-001", "DiophantineError", "pass a single polynomial equation in the listed symbols with integer/rational coefficients", 0},
    {"E-DIOPH-002", "DiophantineError", "rewrite so all coefficients are integers (no fractional parameters)", 0},
    {"E-DIOPH-003", "DiophantineError", "supported: linear two-variable, x²+y²=n, x²−D·y²=N (no xy term); huge integers may need a smaller instance", 2},
    {"E-DIOPH-004", "DiophantineError", "check divisibility for linear equations; for quadratics verify solvability over ℤ", 1},
    // E-PROD
    {"E-PROD-001", "ProductError", "reduce the term to ℚ(k) with only ℤ-linear factors in k (no extra symbols in k)", 2, "supported: ∏ q(k) for q ∈ ℚ(k) factoring into ℤ-linear terms; no irreducible quadratics in k"},
    {"E-PROD-002", "ProductError", "report the polynomial as a minimal failing example", 4, "supported: ∏ q(k) for q ∈ ℚ(k) factoring into ℤ-linear terms; no irreducible quadratics in k"},
    {"E-PROD-003", "ProductError", "ℤ-irreducible factors of degree ≥ 2 in k require a Gamma extension beyond this path", 2, "supported: ∏ q(k) for q ∈ ℚ(k) factoring into ℤ-linear terms; no irreducible quadratics in k"},
    {"E-PROD-004", "ProductError", "check that lo/hi share the ExprPool with the summation index symbol", 0, "supported: ∏ q(k) for q ∈ ℚ(k) factoring into ℤ-linear terms; no irreducible quadratics in k"},
    // E-NT
    {"E-NT-001", "NumberTheoryError", "pass decimal strings parsable into fmpz", 0, "pass arbitrary-precision integers as decimal strings without spaces"},
    {"E-NT-002", "NumberTheoryError", "check positivity / parity constraints on arguments", 1, "check parity, positivity, and defined ranges"},
    {"E-NT-003", "NumberTheoryError", "adjust residue, base, or root degree until a modular solution exists", 1, "verify solvability: residue in ⟨base⟩, or quadratic residue for k=2"},
    {"E-NT-004", "NumberTheoryError", "use prime moduli for nt_discrete_log/nt_nthroot_mod as documented", 1, "use a prime field modulus where the FLINT primitives apply"},
    {"E-NT-005", "NumberTheoryError", "use quadratic roots or gcd(k,p−1)=1; general radicals require more machinery", 2, "use sqrt (k=2) or primes with gcd(k,p−1)=1; Tonelli–Shanks chains are deferred"},
    {"E-NT-006", "ArithmeticError", "p(n), B_n, E_n and H_n grow superpolynomially in the number of digits of n, so the cap is a refusal to wait in FLINT for an unbounded time, not a statement that the value does not exist; reduce the argument", 3, "reduce the argument, or call FLINT directly if the wait is acceptable"},
    // E-PARSE
    {"E-PARSE-001", "ParseError", "check the text near the reported position; the parser expected a different token there", 0},
    {"E-PARSE-002", "ParseError", "close every opened parenthesis and string; the input ended in the middle of an expression", 0},
    {"E-PARSE-003", "ParseError", "use only names that are declared before they are used, and check their spelling", 0},
    {"E-PARSE-004", "ParseError", "the input nests or repeats beyond what the parser accepts; split it into smaller pieces", 3},
    // E-EVAL
    {"E-EVAL-001", "EvalError", "bind every free symbol before evaluation", 0},
    {"E-EVAL-002", "EvalError", "use mode='f64' or 'complex' for float literals", 0},
    {"E-EVAL-003", "EvalError", "only integer exponents are supported in exact mode", 0},
    {"E-EVAL-004", "EvalError", "0 to a negative power is undefined", 1},
    {"E-EVAL-005", "EvalError", "register the function or use a supported evaluation mode", 2},
    {"E-EVAL-006", "EvalError", "this expression form is not evaluable in the requested mode", 2},
    {"E-EVAL-007", "EvalError", "check predicate arity", 0},
    {"E-EVAL-008", "EvalError", "predicate truth value is not uniform over the input domain", 1},
    {"E-EVAL-009", "EvalError", "result is not finite", 1},
    {"E-EVAL-010", "EvalError", "interval evaluation failed or branch is indeterminate", 1},
    {"E-EVAL-011", "EvalError", "principal Arg/log branch cut — expression stays unevaluated at this point", 1},
    {"E-EVAL-012", "EvalError", "the exponent is an exact integer whose power the requested representation cannot hold — reduce the exponent, or evaluate a base of 0 or ±1 where the answer is the parity alone", 3},
    // E-RESIDUE
    {"E-RESIDUE-001", "ResidueError", "input must be a rational function of the variable over ℚ", 0},
    {"E-RESIDUE-002", "ResidueError", "denominator must be non-zero", 1},
    {"E-RESIDUE-003", "ResidueError", "pole order exceeds supported bound; essential singularities are out of scope", 2},
    {"E-RESIDUE-004", "ResidueError", "division by zero during Laurent coefficient extraction", 1},
    {"E-RESIDUE-005", "ResidueError", "pass an int, a fractions.Fraction, a complex with integral parts, or a (re, im) pair of rationals. A symbolic Expr is not accepted — residue evaluates at one point, so substitute a value first", 0},
    // E-BUDGET
    {"E-BUDGET-001", "BudgetError", "raise the limit with push_budget(wall_ms=...), or accept a heuristic/numeric result for this candidate instead of an exact one", 3},
    {"E-BUDGET-002", "BudgetError", "raise the limit with push_budget(max_steps=...), or accept a partial/heuristic result for this candidate instead of an exact one", 3},
    {"E-BUDGET-003", "BudgetError", "call tessaryn.clear_cancel() first, then start the next candidate", 3},
    {"E-BUDGET-004", "BudgetError", "raise the limit with push_budget(max_bytes=...), or ask for a smaller problem (fewer unknowns, a lower order/degree) — the exact coefficients, not the shape of the system, are what grew", 3},
    {"E-BUDGET-005", "BudgetError", "raise the process address-space limit (ulimit -v, or the container/cgroup memory limit), or ask for a smaller problem — this refusal replaces the uncatchable abort that would otherwise follow", 3},
    {"E-BUDGET-006", "BudgetError", "ask for a smaller result (a smaller exponent, degree or shape) — no limit setting can make this one fit; this refusal replaces the uncatchable abort that would otherwise follow", 3},
    // E-DEPTH
    {"E-DEPTH-001", "DepthLimitError", "rebuild the expression with less nesting (a balanced n-ary Add is shallow where a chain of binary ones is not), or process it in smaller pieces", 3},
    // E-SOS
    {"E-SOS-001", "SosError", "positivity certificates are for polynomials in the listed variables; expand or clear denominators first, and pass every symbol that occurs as a variable", 0},
    {"E-SOS-002", "SosError", "record this as unknown, not as a closed branch: read the 'what the search actually did' trace in the message first — a line marked NOT SEARCHED is a size ceiling that fired, not a search that came up empty — then raise basis_degree (unconstrained) or level (constrained); this is not a proof that no SOS decomposition exists, and still less that the inequality is false — tessaryn.decide is the complete (and far more expensive) fallback", 2},
    {"E-SOS-003", "SosError", "the witness point in the message satisfies the constraints and makes the target negative; the claim is false as stated", 0},
    {"E-SOS-004", "SosError", "pass at least one variable, and keep basis_degree/level within the supported range", 0},
    {"E-SOS-005", "SosError", "internal: report the target and constraints as a minimal failing example", 4},
    // E-HOLO
    {"E-HOLO-001", "HolonomicError", "rewrite the term as R(n,k)*z**k*w**n*prod(gamma(a*n + b*k + c)**e) with integer a, b and rational c; supported function heads are gamma, factorial, binomial, pochhammer", 0},
    {"E-HOLO-002", "HolonomicError", "raise max_order and/or max_degree, the keyword arguments of zeilberger(term, n, k, max_order=..., max_degree=...); if the term genuinely has no such recurrence within reach, Zeilberger's algorithm does not apply", 3},
    {"E-HOLO-003", "HolonomicError", "internal: report the term as a minimal failing example", 4},
    {"E-HOLO-004", "HolonomicError", "n and k must be distinct symbols; max_order and max_degree must be positive", 0},
    {"E-HOLO-006", "HolonomicError", "the modulus must be p**k with p prime, k >= 1 and p**k < 2**62; for a composite modulus, evaluate at each prime power and recombine by CRT", 0},
    {"E-HOLO-007", "HolonomicError", "no modulus repairs this: the recurrence itself leaves Z_p at that index. Supply more initial terms so the evaluation starts past it, use a recurrence whose leading coefficient does not vanish there, or accept that the sequence is not p-integral and rescale it", 0},
    {"E-HOLO-008", "HolonomicError", "lower k, use a smaller prime, or ask for an index the recurrence reaches without crossing so many singular steps", 3},
    {"E-HOLO-020", "HolonomicError", "write the summand with qbinomial(N, K), qpochhammer(u, d, v), powers of q with a degree-2 exponent in n and k, and rational functions of q, q**n and q**k; a bare n or k outside an exponent is not q-hypergeometric", 0},
    {"E-HOLO-021", "HolonomicError", "raise max_order and/or max_degree; if the sum genuinely satisfies no such q-recurrence, q-Zeilberger does not apply", 3},
    {"E-HOLO-022", "HolonomicError", "internal: report the term as a minimal failing example", 4},
    {"E-HOLO-023", "HolonomicError", "q, n and k must be three distinct symbols; max_order and max_degree must be at least 1; a q-Pochhammer base step must be at least 1", 0},
    {"E-HOLO-024", "HolonomicError", "the term is q-hypergeometric in shape but its shift quotient is not a rational function of q**n and q**k — e.g. (q; q**2)_k shifted in k. No algorithm in this family applies; close the branch", 2},
    {"E-HOLO-040", "HolonomicError", "rewrite the term as R(n,j,k)*z1**j*z2**k*w**n*prod(gamma(a*n+b*j+c*k+d)**e) with integer a, b, c; supported function heads are gamma, factorial, binomial, pochhammer", 0},
    {"E-HOLO-041", "HolonomicError", "raise max_order, max_a_degree and/or max_cert_degree, the keyword arguments of telescope2d and telescope_md; if the term genuinely has no such double-sum certificate within reach — or needs a certificate denominator this module's fixed-denominator ansatz cannot represent — this method does not apply", 3},
    {"E-HOLO-042", "HolonomicError", "n, j and k must be three distinct symbols", 0},
    {"E-HOLO-060", "HolonomicError", "pass a holonomic system given by annihilating operators with polynomial coefficients in the listed variables", 0},
    {"E-HOLO-061", "HolonomicError", "this holonomic operation is not implemented for the given system; reduce it to a single recurrence or differential equation first", 2},
    {"E-HOLO-062", "HolonomicError", "the holonomic closure grew past its work limit; lower the orders involved, or raise the budget", 3},
    {"E-HOLO-063", "HolonomicError", "internal: report the system as a minimal failing example", 4},
    {"E-HOLO-064", "HolonomicError", "supply initial conditions that match the order of every operator in the system", 0},
    // E-SMT
    {"E-SMT-002", "SmtError", "keep the formula inside the fragment that to_smtlib(formula) exports: polynomial (in)equalities over Int/Real symbols plus boolean structure and quantifiers; float literals are refused because they are not the exact question they look like", 2},
    // E-ASYMPT
    {"E-ASYMPT-001", "AsymptoticError", "pass n_terms >= 1", 0},
    {"E-ASYMPT-002", "AsymptoticError", "the function may not be analytic/Laurent-expandable at infinity; try a simpler form or fewer terms", 0},
    {"E-ASYMPT-003", "AsymptoticError", "ensure all functions are registered primitives with differentiation rules", 0},
    {"E-ASYMPT-004", "AsymptoticError", "the expansion could not be numerically verified at large x; the function may have an oscillatory or non-power-scale tail", 0},
    {"E-ASYMPT-005", "AsymptoticError", "exp/log scale hierarchies and Gamma/Stirling asymptotics are out of scope for asymptotic_expand; power-scale (rational/algebraic) and single log/exp peels are supported. For the asymptotics of a *sum* use euler_maclaurin, which also reaches Stirling via the sum of log k", 2},
    // E-FPS
    {"E-FPS-001", "FpsError", "expand p/q only where q(0) ≠ 0, or divide out the common power of x first", 1, "q(0) = 0 makes p/q singular at the origin, so it has no power-series expansion there: divide out the common factor of x, or expand about a point where q does not vanish"},
    {"E-FPS-002", "FpsError", "the expression has a pole at x = 0; multiply by the polar factor, or use series, which returns the polar part", 1, "the expression has a pole at x = 0, so its expansion is a Laurent series and not a formal power series: multiply by the polar factor first, or use `series` / `puiseux_series`, which return the polar part"},
    {"E-FPS-003", "FpsError", "substitute rational values for the symbolic parameters; formal power series carry exact rational coefficients only", 0, "Fps carries exact rational coefficients only; substitute rationals for the symbolic parameters, or clear an irrational constant factor out front"},
    {"E-FPS-004", "FpsError", "subtract the constant term first; this operation needs f(0) = 0", 1, "composition, exp and reversion need f(0) = 0 so the composed series is well defined coefficient by coefficient: subtract the constant term (exp(f) = exp(f(0))·exp(f − f(0)))"},
    {"E-FPS-005", "FpsError", "factor the constant term out first; this operation needs f(0) = 1", 0, "log and the default n-th root need f(0) = 1 to pick a branch: factor the constant term out (log(f) = log(f(0)) + log(f/f(0)))"},
    {"E-FPS-006", "FpsError", "divide out the leading power of x first; the inverse needs f(0) ≠ 0", 1, "the multiplicative inverse needs f(0) ≠ 0; when f vanishes to order k, divide x^k out first — 1/f is then x^{−k} times the inverse of f/x^k"},
    {"E-FPS-007", "FpsError", "ensure every function has a differentiation rule and the expansion point is regular", 0, "the underlying Taylor expansion failed; the inner message names the reason — ensure every function has a differentiation rule and the expansion point is regular"},
    // E-TRANSFORM
    {"E-TRANSFORM-001", "TransformError", "laplace_transform is table-based: reduce f(t) to constants, t^n, exp(a*t), sin/cos/sinh/cosh of b*t, Heaviside/Dirac shifts, and products of those with exp(a*t) or t^n", 2, "laplace_transform is table-based: reduce f(t) to a sum of constants, t^n, e^{a·t}, sin/cos/sinh/cosh of b·t, Heaviside/Dirac shifts, and products of those with e^{a·t} or t^n"},
    {"E-TRANSFORM-002", "TransformError", "inverse_laplace_transform inverts a proper rational F(s) whose denominator factors into poles of degree <= 2 (times an optional delay exp(-a*s)); an improper part would invert to derivatives of the Dirac delta and is declined rather than fabricated", 2, "inverse_laplace_transform inverts a proper rational F(s) whose denominator factors into poles of degree ≤ 2 (times an optional delay e^{−a·s}); an improper part would invert to derivatives of δ, which are declined rather than fabricated"},
    {"E-TRANSFORM-003", "TransformError", "pass distinct symbols for the time and frequency variables", 0},
    {"E-TRANSFORM-004", "TransformError", "the unilateral transform integrates over t ≥ 0 only, so a step or impulse edge at a < 0 — or an advance factor e^{+a·s} on the inverse — is outside what it can see; no wider table fixes this. Shift the edge to a ≥ 0, or use a bilateral transform", 1},
    {"E-TRANSFORM-011", "TransformError", "fourier_transform is table-based: reduce f(x) to Gaussians, one- and two-sided exponentials, Lorentzians, rect/sinc, Dirac deltas, constants and polynomials, and modulations of those", 2, "fourier_transform is table-based: reduce f(x) to Gaussians, two-sided and one-sided exponentials, Lorentzians, rect/sinc, Dirac deltas, constants and polynomials, and modulations e^{2πi a x} of those"},
    {"E-TRANSFORM-012", "TransformError", "pass distinct symbols for the space and frequency variables", 0},
    {"E-TRANSFORM-013", "TransformError", "the rate named in the message is a number that is not positive, or is proven non-positive by the ambient assumptions, so the defining integral does not converge — no wider table fixes this. Supply a positive rate, or leave it symbolic and read the hypothesis off `side_conditions`", 1},
    {"E-TRANSFORM-101", "TransformError", "z_transform is table-based: reduce a[n] to constants, n, n^2, a^n, sin/cos of omega*n, and products of those with a^n or n", 2, "z_transform is table-based: reduce a[n] to sums of constants, n, n², aⁿ, sin/cos of ωn, and products of those with aⁿ or n"},
    {"E-TRANSFORM-102", "TransformError", "inverse_z_transform inverts X(z) whose partial-fraction terms are A*z^p/(z - a)^k with k <= 2; a constant term would invert to the Kronecker delta, for which there is no primitive here", 2, "inverse_z_transform inverts X(z) whose partial-fraction terms are A·z^p/(z − a)^k with k ≤ 2; a constant term would invert to the Kronecker delta δ[n], for which there is no primitive here, so it is declined rather than fabricated"},
    {"E-TRANSFORM-103", "TransformError", "pass distinct symbols for the index and frequency variables", 0},
    // E-INTERP
    {"E-INTERP-001", "SparseInterpError", nullptr, 0, "choose a prime p ≥ 3, e.g. 1009, 32749, 1000003"},
    {"E-INTERP-002", "SparseInterpError", nullptr, 0, "increase the prime so that p > 2 * term_bound"},
    {"E-INTERP-003", "SparseInterpError", nullptr, 0, "choose a prime larger than the maximum degree in the polynomial"},
    {"E-INTERP-004", "SparseInterpError", nullptr, 1, "retry with a different seed or use a larger prime"},
    {"E-INTERP-010", "SparseGcdError", nullptr, 2, "ensure both polynomials share the same variable list in the same order"},
    {"E-INTERP-011", "SparseGcdError", nullptr, 0, "retry with a larger term_bound, degree_bound, or a different seed"},
    {"E-INTERP-012", "SparseGcdError", nullptr, 4, "provide more primes or use a larger prime product threshold"},
    // E-LIMIT
    {"E-LIMIT-001", "LimitError", "increase truncation order indirectly by simplifying the expression, or rewrite using standard limits", 0},
    {"E-LIMIT-002", "LimitError", "ensure primitives have differentiation rules, or simplify before taking the limit", 0},
    {"E-LIMIT-003", "LimitError", "pass the direction \"+\" or \"-\" matching the desired one-sided approach: limit(expr, var, point, \"+\") from above or limit(expr, var, point, \"-\") from below", 0},
    {"E-LIMIT-004", "LimitError", "try manual algebra (quotient form, cancellations) or split into simpler sub-expressions", 3},
    {"E-LIMIT-005", "LimitError", "limit could not be computed — try manual algebra, or the expression may involve oscillation or non-comparable growth not yet handled", 2},
    {"E-LIMIT-006", "LimitError", "state the sign of the parameter: `a = Assumptions(pool)` and `a.refine(pool.gt(k, pool.integer(0)))`, then call again between `push_assumptions(a)` and `pop_assumptions()`; or build the expression with the parameter declared positive, `pool.symbol(\"k\", Domain.Positive)`", 0},
    // E-NFM
    {"E-NFM-001", "NormalFormError", nullptr, 0, "every row of the integer matrix must have the same width"},
    {"E-NFM-002", "NormalFormError", nullptr, 2, "for `A * B`, use matrices where `A.cols == B.rows`"},
    // E-REC
    {"E-REC-001", "LinearRecurrenceError", nullptr, 2, "use order 1 or 2 with rational coefficients; initials must match order"},
    {"E-REC-002", "LinearRecurrenceError", nullptr, 0, "use order 1 or 2 with rational coefficients; initials must match order"},
    // E-RES
    {"E-RES-001", "ResultantError", nullptr, 0, "ensure both arguments are polynomial expressions with integer coefficients in the given variable"},
    {"E-RES-003", "ResultantError", nullptr, 0},
    // E-ROOT
    {"E-ROOT-001", "RealRootError", nullptr, 0, "ensure the input is a polynomial expression with integer coefficients in a single variable"},
    {"E-ROOT-002", "RealRootError", nullptr, 1, "real_roots is only defined for non-zero polynomials"},
    // E-SUM
    {"E-SUM-001", "SumError", nullptr, 0, "supported indefinite sums are hypergeometric terms built from polynomials in k, products, and gamma(a*k + b) with an integer a >= 0; Zeilberger automation is partial — use zeilberger or verify_wz_pair for certificates. For sums to infinity, the even Basel series (e.g. sum_definite(1/k**2, k, pool.integer(1), pool.pos_infinity())) resolve to pi^2/6, pi^4/90, ..., and a Gosper-summable term resolves when the limit of its partial sums is decided; divergent and other improper sums are refused rather than guessed"},
    {"E-SUM-002", "SumError", nullptr, 0, "supported indefinite sums are hypergeometric terms built from polynomials in k, products, and gamma(a*k + b) with an integer a >= 0; Zeilberger automation is partial — use zeilberger or verify_wz_pair for certificates. For sums to infinity, the even Basel series (e.g. sum_definite(1/k**2, k, pool.integer(1), pool.pos_infinity())) resolve to pi^2/6, pi^4/90, ..., and a Gosper-summable term resolves when the limit of its partial sums is decided; divergent and other improper sums are refused rather than guessed"},
    {"E-SUM-003", "SumError", nullptr, 0, "supported indefinite sums are hypergeometric terms built from polynomials in k, products, and gamma(a*k + b) with an integer a >= 0; Zeilberger automation is partial — use zeilberger or verify_wz_pair for certificates. For sums to infinity, the even Basel series (e.g. sum_definite(1/k**2, k, pool.integer(1), pool.pos_infinity())) resolve to pi^2/6, pi^4/90, ..., and a Gosper-summable term resolves when the limit of its partial sums is decided; divergent and other improper sums are refused rather than guessed"},
    // E-PARAMGB
    {"E-PARAMGB-001", "ParamGroebnerError", "pass at least one polynomial", 0},
    {"E-PARAMGB-002", "ParamGroebnerError", "build every generator against the same variable and parameter lists", 0},
    {"E-PARAMGB-003", "ParamGroebnerError", "supply exactly one value per parameter, in the parameter list's order", 0},
    {"E-PARAMGB-004", "ParamGroebnerError", "compute the basis directly over ℚ at that parameter point, or move the vanishing factors into the generators and recompute", 1},
    // E-PROB
    {"E-PROB-001", "ProbError", "pass a parameter inside the distribution's constraint (σ > 0, a < b, 0 ≤ p ≤ 1, n a literal non-negative integer), or leave it symbolic — a symbolic parameter is carried as a side condition on `constraints` rather than decided", 0, "pass a parameter inside the distribution's constraint, or leave it symbolic (a symbolic parameter is carried as a side condition on `constraints` rather than decided)"},
    {"E-PROB-002", "ProbError", "reduce the query to a supported shape: a polynomial f for an expectation over a countably infinite discrete support, an affine combination for `expectation_affine`, a moment order of at most 12", 2, "reduce the query to a supported shape: a polynomial or exponential `f` for `expectation`, an affine combination for `expectation_affine`"},
    {"E-PROB-003", "ProbError", "the named integral has no antiderivative this integrator found; integrate it numerically, or ask for a moment/CDF that is in the closed-form table", 2},
    {"E-PROB-004", "ProbError", "use an integer shape parameter where that collapses the special function to a finite sum (Erlang, integer-parameter Beta), or integrate numerically", 2, "the closed form needs a special function this library does not implement; use an integer shape parameter where that collapses the special function to a finite sum (Erlang, integer-parameter Beta), or integrate numerically"},
    {"E-PROB-005", "ProbError", "an unconfirmed closed form is withheld rather than returned; report the distribution and query as a minimal failing example", 4},
    {"E-PROB-006", "ProbError", "the integral defining this expectation does not converge — there is no value to return; restrict f so that f(x)·p(x) is integrable over the support", 1, "the integral defining this expectation does not converge — there is no value to return; restrict `f` so that `f(x)·p(x)` is integrable over the support"},
    // E-VALIDATED
    {"E-VALIDATED-001", "ValidatedError", nullptr, 2, "rewrite the expression using +, -, *, /, integer powers, exp, log, sqrt, sin, cos, tan, asin, acos, atan, sinh, cosh, tanh, asinh, acosh, atanh, erf or erfc; piecewise and non-smooth nodes cannot be Taylor-modelled"},
    {"E-VALIDATED-002", "ValidatedError", nullptr, 0, "give every free symbol an interval in the box argument"},
    {"E-VALIDATED-003", "ValidatedError", nullptr, 1, "shrink the box so the argument stays strictly inside the function's domain, or split the box around the singularity and bound each piece separately"},
    {"E-VALIDATED-004", "ValidatedError", nullptr, 1, "raise the working precision, lower the Taylor order, or shrink the box — the intermediate enclosure overflowed"},
    {"E-VALIDATED-005", "ValidatedError", nullptr, 0, "check that lo <= hi for every variable and that order >= 1"},
    // E-VEC
    {"E-VEC-001", "VectorError", "the field contains a function with no differentiation rule; register it in PrimitiveRegistry or rewrite the component", 2},
    {"E-VEC-002", "VectorError", "pass three distinct coordinate symbols, e.g. Coordinates.cylindrical(rho, phi, z)", 0},
    {"E-VEC-003", "VectorError", "build each coordinate with `pool.symbol(..)` before constructing Coordinates", 0},
    {"E-VEC-004", "VectorError", "these formulas hold only for orthogonal charts; supply an orthogonal embedding, or work in Cartesian coordinates and transform the result by hand", 1},
    {"E-VEC-005", "VectorError", "restrict the chart to a region where the scale factor is non-zero, or re-parametrise; a chart that collapses a direction has no unique orthonormal frame there", 1},
    // E-QUAT
    {"E-QUAT-001", "QuaternionError", "use a non-zero quaternion; if the components are symbolic, substitute concrete values or declare the parameters so the norm can be decided", 1},
    {"E-QUAT-002", "QuaternionError", "the rotation is the identity — report the angle as 0 and pick whatever axis your convention prefers, explicitly, at the call site", 1},
    {"E-QUAT-003", "QuaternionError", "pass a 3×3 matrix of numbers with RᵀR = I and det R = +1; a reflection (det = −1) is not a rotation and has no quaternion", 0},
    // E-GFQ
    {"E-GFQ-001", "FiniteFieldError", "GF(q) needs a prime characteristic: pass a prime p, and for q = p^k the prime and the degree — GF(9) is FiniteField(3, 2), not FiniteField(9). Any other modulus: factor it and work over each prime factor separately; Z/nZ for composite n is a ring with zero divisors and has no well-defined rank or nullspace", 0},
    {"E-GFQ-002", "FiniteFieldError", "the nmod/fq_nmod backend is word-sized: use a prime below 2^64. A multi-precision prime field would need FLINT's fmpz_mod_mat, which is not wrapped", 2},
    {"E-GFQ-003", "FiniteFieldError", "the extension degree must lie in 1..=64; degree 1 is the prime field itself", 0},
    {"E-GFQ-004", "FiniteFieldError", "supply a polynomial of degree >= 1 that is irreducible over GF(p); coefficients ascend, so x^3+x+1 over GF(2) is [1, 1, 0, 1]. A reducible modulus would make the quotient a ring with zero divisors", 0},
    {"E-GFQ-005", "FiniteFieldError", "an element of GF(p^k) has at most k coefficients over the prime subfield; reduce it modulo the defining polynomial at the call site if that is what was meant", 0},
    {"E-GFQ-006", "FiniteFieldError", "rebuild both operands over the same FiniteField; two fields of the same order but different defining polynomials are isomorphic, not interchangeable — an element's coordinates mean different things in each", 0},
    {"E-GFQ-007", "FiniteFieldError", "check the shapes: A*B needs A.ncols == B.nrows, add and sub need identical shapes, and solve needs A.nrows == B.nrows", 0},
    {"E-GFQ-008", "FiniteFieldError", "determinant, charpoly and inverse are defined only for square matrices; for a rectangular one use rank, rref or nullspace", 0},
    {"E-GFQ-009", "FiniteFieldError", "the matrix is singular over this field: use nullspace to see the kernel, or solve, which returns a particular solution whenever one exists", 1},
    {"E-GFQ-010", "FiniteFieldError", "the right-hand side is outside the column space, so no solution exists; check that rank([A|b]) == rank(A)", 1},
    {"E-GFQ-011", "FiniteFieldError", "indices are zero-based and must satisfy i < nrows and j < ncols", 0},
    {"E-GFQ-012", "FiniteFieldError", "the requested shape exceeds what the FLINT backend can allocate; a dense matrix over GF(q) costs at least one machine word per entry", 3},
    // E-GRP
    {"E-GRP-001", "GroupError", "supply each of 0..n exactly once as an image; points are 0-based, so a cycle copied from GAP or the ATLAS needs `Permutation.from_cycles_one_based(degree, cycles)`", 0},
    {"E-GRP-002", "GroupError", "embed the smaller permutation with `Permutation.extend_degree(n)` before composing, or rebuild both at the common degree", 0},
    {"E-GRP-003", "GroupError", "points are 0-based: the valid range is 0..degree", 0},
    {"E-GRP-004", "GroupError", "use `order()`, `contains()` or `random_element()` instead of listing the elements, or raise the cap with `elements(cap=...)` if the list really fits in memory", 3},
    {"E-GRP-005", "GroupError", "orbits and orbit representatives are available at any degree; only the stabilizer chain (and therefore `order`, `contains` and `elements`) is capped", 3},
    {"E-GRP-006", "GroupError", "these constructors build the natural degree-n action; below the stated minimum that action is not faithful, so build the group by hand on the point set you actually mean", 2},
    // E-FFLD
    {"E-FFLD-001", "FunctionFieldError", "supply c₂·y² + c₁(x)·y + c₀(x) with c₂ a non-zero rational constant, whose discriminant c₁² − 4c₂c₀ is non-constant; higher-degree plane curves are not modelled", 2},
    {"E-FFLD-002", "FunctionFieldError", "move the model to odd degree by sending a rational root of a(x) to infinity, or use genus() alone, which is model-independent", 2},
    {"E-FFLD-003", "FunctionFieldError", "restrict to divisors supported on rational places, or work with the divisor class (Mumford form), which represents conjugate places implicitly", 2},
    {"E-FFLD-004", "FunctionFieldError", "check the sign and the model: the place must satisfy y² = a(x) in the *normalised* coordinates reported by FunctionField.curve()", 0},
    {"E-FFLD-005", "FunctionFieldError", "replace D by D − deg(D)·∞ before asking for its class", 0},
    {"E-FFLD-006", "FunctionFieldError", "record the result as undecided — never as non-torsion; a larger prime search or a different model may settle it", 2},
    {"E-FFLD-007", "FunctionFieldError", "this is a verdict: no multiple of the divisor is principal, so stop looking for one", 1},
    {"E-FFLD-008", "FunctionFieldError", "pass a non-zero function; div(0) is not defined", 0},
    {"E-FFLD-009", "FunctionFieldError", "rebuild both operands over the same FunctionField", 0},
    {"E-FFLD-010", "FunctionFieldError", "reduce the multiplicities or the degree of the divisor; the Cantor and linear-algebra steps here are bounded by a machine word", 3},
    {"E-FFLD-011", "FunctionFieldError", "report this as a bug with the curve and divisor that produced it; the answer was withheld rather than returned wrong", 4},
    // E-STAB
    {"E-STAB-001", "StabilizerError", "the Pauli and stabilizer surface is GF(2) only; qudit stabilizer codes are a different theory, not a widening of this one. Only MatrixGroup is defined over general GF(q)", 2},
    {"E-STAB-002", "StabilizerError", "symplectic vectors have length 2n in (x | z) layout, and Sp membership needs a square matrix of even size; check which half of the vector you filled", 0},
    {"E-STAB-003", "StabilizerError", "qubit counts are not padded with identities automatically; rebuild both operators on the same number of qubits", 0},
    {"E-STAB-004", "StabilizerError", "a stabilizer group is abelian: the two named generators anticommute, so they share no +1 eigenspace. Check the (x | z) layout first — a (z | x) transcription commutes for a different code", 1},
    {"E-STAB-005", "StabilizerError", "the CSS condition H_X · H_Zᵀ = 0 fails at the named entry; the X-type generator from that row of H_X anticommutes with the Z-type one from that row of H_Z", 1},
    {"E-STAB-006", "StabilizerError", "the named generators multiply to −I, so the stabilized subspace is {0}; negate one of them, or drop the dependent generator", 1},
    {"E-STAB-007", "StabilizerError", "an [[n, 0]] code has no logical qubits, so N(S) \\ S is empty and there is no minimum distance to report", 1},
    {"E-STAB-008", "StabilizerError", "minimum distance is NP-hard and the only algorithm here is exhaustive; raise the cap with minimum_distance(cap=...) if 2^(n+k) really is affordable, or take distance_upper_bound() and report it as a bound", 3},
    {"E-STAB-009", "StabilizerError", "reduce the qubit count; every symplectic vector here is dense and the centralizer computation is cubic in n", 3},
    {"E-STAB-010", "StabilizerError", "Pauli bits must be 0 or 1, letters must be I, X, Y or Z, and a stabilizer generator must be Hermitian — parse a string such as \"-XZZXI\" or use PauliOperator.hermitian(x, z), which picks the phase for you", 0},
    {"E-STAB-011", "StabilizerError", "use order(), which is a closed-form product and has no size limit, instead of listing the elements; enumeration scans all q^(d²) matrices", 3},
    {"E-STAB-012", "StabilizerError", "rebuild both operands over the same FiniteField; two GF(q) of the same order with different defining polynomials are not interchangeable", 0},
    {"E-STAB-013", "StabilizerError", "report this as a bug with the generators or check matrices that produced it; the answer was withheld rather than returned wrong", 4},
    // E-CODE
    {"E-CODE-001", "CodingError", "give the code a positive length; a generator or parity-check matrix needs at least one column", 0},
    {"E-CODE-002", "CodingError", "pass a minimum distance in 1..=n; d = 0 bounds nothing and d > n describes an empty code", 0},
    {"E-CODE-003", "CodingError", "read the embedded E-GFQ code: the finite-field backend refused the elimination, usually for a field mismatch or a shape that does not conform", 1},
    {"E-CODE-004", "CodingError", "reduce k, or accept that q^k codewords cannot be enumerated; there is no partial answer, because a truncated search reports an upper bound on d as if it were d", 3},
    {"E-CODE-005", "CodingError", "reduce n to at most 96; the Delsarte programme is dense and exact, so its cost is superlinear in the length", 3},
    {"E-CODE-006", "CodingError", "check the weight distribution: a linear code has A_0 = 1, no negative multiplicity, and a MacWilliams sum divisible by |C| at every index", 0},
    {"E-CODE-007", "CodingError", "report this as a bug with n, d and q; the uncertified bound was withheld rather than returned, because an upper bound that is too small rules out codes that exist", 4},
    {"E-CODE-008", "CodingError", "use an alphabet size of at least 2; for the enumeration paths the field must also be small enough to list element by element", 0},
    // E-NUMF
    {"E-NUMF-001", "NumberFieldError", "supply at least one non-zero coefficient; coefficients ascend in degree, so x^2 - 2 is [-2, 0, 1]", 0},
    {"E-NUMF-002", "NumberFieldError", "the defining polynomial must have degree in 1..=1024; degree 0 would make Q[x]/(f) the zero ring rather than a field, and degree 1 is Q itself", 0},
    {"E-NUMF-003", "NumberFieldError", "pass an irreducible polynomial — the error names a proper factor. Factor f and build one field per irreducible factor: Q[x]/(f) for reducible f has zero divisors, so inverses and norms there would be wrong rather than merely unavailable", 0},
    {"E-NUMF-004", "NumberFieldError", "write each coefficient as a decimal integer or a fraction \"p/q\", without spaces", 0},
    {"E-NUMF-005", "NumberFieldError", "zero has no inverse; test with is_zero() before dividing. In a genuine number field zero is the only non-invertible element, which is why the defining polynomial is checked", 1},
    {"E-NUMF-006", "NumberFieldError", "rebuild both operands over one NumberField; two fields with different canonical defining polynomials are treated as different even when isomorphic, because an element's coordinates mean different things in each", 0},
    {"E-NUMF-007", "NumberFieldError", "an element of a degree-d field has at most d coordinates in the power basis 1, a, a^2, ...; reduce modulo the defining polynomial at the call site if that is what was meant", 0},
    {"E-NUMF-008", "NumberFieldError", "Q(zeta_n) needs n >= 1 with phi(n) <= 1024; note phi(n) is the degree, so n = 2048 is allowed (degree 1024) while n = 3^7 is not", 0},
    // E-THETA
    {"E-THETA-001", "ThetaError", "build against FLINT >= 3.1 for the modular functions and >= 3.4 for genus-g Riemann theta; `riemann_theta_available()` and `arb_backend_available()` report what this build has", 2},
    {"E-THETA-002", "ThetaError", "the installed FLINT's ball struct layout differs from the one this binary was compiled against; rebuild tessaryn against the FLINT it will run with, and report the measured sizes as a bug", 4},
    {"E-THETA-003", "ThetaError", "ask for a working precision between 2 and 1048576 bits", 0},
    {"E-THETA-004", "ThetaError", "theta returns 4^g values, so the output alone is exponential in the genus; genus 1 and 2 are the tested regime", 3},
    {"E-THETA-005", "ThetaError", "the argument z needs exactly g entries and the period matrix g*g (or g(g+1)/2 for the upper triangle)", 0},
    {"E-THETA-006", "ThetaError", "build the period matrix with SiegelMatrix.from_upper_triangle(genus, entries), which fills the lower half by copying; symmetry is checked as ball identity, so two separately-computed enclosures of one number are two different inputs", 0},
    {"E-THETA-007", "ThetaError", "this means `not proved`, never `proved false`: raise the working precision, or tighten the input balls until Im(tau) is certainly positive definite", 1},
    {"E-THETA-008", "ThetaError", "characteristics run over 0..4^g; build the index with theta_characteristic_index rather than by hand", 0},
    {"E-THETA-009", "ThetaError", "the modular functions need Im(tau) certainly > 0; as with E-THETA-007 a refusal means `not proved`", 1},
    {"E-THETA-010", "ThetaError", "read the bits reached in the message: a value far below the request may come good at higher precision, but a quantity that is exactly zero has no relative accuracy at any precision — there, pass a working precision with prec=... instead of accurate_to=..., and test the ball with ComplexBall.contains_zero()", 3},
    {"E-THETA-011", "ThetaError", "the result could not be bounded at all; check for a pole (Weierstrass p at a lattice point) or an input ball that was already indeterminate", 1},
    {"E-THETA-012", "ThetaError", "the midpoint or radius has an exponent outside the range that moves between FLINT and MPFR without rounding; rescale the problem", 3},
    // E-MATGRP
    {"E-MATGRP-001", "MatGroupError", "group elements are d x d matrices; pass a square matrix", 0},
    {"E-MATGRP-002", "MatGroupError", "build the matrix at the group's degree; vectors are 1 x d row vectors, because the action is v -> v*M", 0},
    {"E-MATGRP-003", "MatGroupError", "use the same FiniteField object the group was built with; two isomorphic fields with different defining polynomials are different fields here", 0},
    {"E-MATGRP-004", "MatGroupError", "check the determinant of every generator; a singular matrix generates no group", 1},
    {"E-MATGRP-005", "MatGroupError", "these algorithms store explicit transversals and are built for small degrees; large-degree matrix groups need constructive recognition, which is not implemented", 3},
    {"E-MATGRP-006", "MatGroupError", "an orbit on vectors is bounded by q^d - 1, so this caps q^d and not |G|; use the projective action, whose orbits are (q-1) times smaller", 3},
    {"E-MATGRP-007", "MatGroupError", "raise the budget with MatGroup.with_budget(budget) if the group really is this large; no order is reported, because an incomplete chain reports a proper divisor of the true one", 3},
    {"E-MATGRP-008", "MatGroupError", "use order(), contains() or random_element() instead of listing the elements, or raise the cap with elements(cap=...)", 3},
    {"E-MATGRP-009", "MatGroupError", "order, membership and the orbit of a given vector never enumerate GF(q); the projective point list, the classical constructors and the centre do", 3},
    {"E-MATGRP-010", "MatGroupError", "build the group from explicit generators with MatGroup(field, degree, generators); the constructors here cover GL, SL, Sp and Singer cycles only", 2},
    {"E-MATGRP-011", "MatGroupError", "a large centralizing algebra means a very reducible module; split it first, or take the centre of a smaller group", 3},
    {"E-MATGRP-012", "MatGroupError", "pass a non-zero row vector; the zero vector spans no line and is fixed by every matrix", 1},
    {"E-MATGRP-013", "MatGroupError", "this is a bug: please report it with the generators that produced it", 4},
    // E-FPGRP
    {"E-FPGRP-001", "FpGroupError", "word letters are signed and 1-based: +k is the k-th generator, -k its inverse, and 0 is not a letter; build words with FpGroup.parse(text) or FpGroup.generator(index), which check against the rank", 0, "build words with `FpGroup.parse(text)` or `FpGroup.generator(index)`, whose letters are checked against the rank"},
    {"E-FPGRP-002", "FpGroupError", "generator names must be non-empty, pairwise distinct, free of the reserved characters * ^ ( ) + - and not start with a digit; the rank is capped at FPGROUP_MAX_FREE_RANK", 0, "generator names must be non-empty and pairwise distinct, and the rank must be at most FPGROUP_MAX_FREE_RANK"},
    {"E-FPGRP-003", "FpGroupError", "the word syntax is a product of powers of generator names and parenthesised sub-words, e.g. a^2, (a*b)^5, a*b^-1*a^-1*b; 1 is the identity", 0, "the syntax is a product of powers of generator names and parenthesised sub-words, e.g. `a^2`, `(a*b)^5`, `a*b^-1*a^-1*b`; `1` is the identity"},
    {"E-FPGRP-004", "FpGroupError", "raise max_cosets if the group may simply be large, or call abelian_invariants(), which always terminates, to look for an infinite cyclic factor; this refusal is NOT evidence either way about whether the group is finite", 3, "raise `max_cosets` if the group may simply be large, or use `abelian_invariants()` — which always terminates — to look for an infinite cyclic factor; do NOT read this as evidence either way about finiteness"},
    {"E-FPGRP-005", "FpGroupError", "the group is proved infinite, so no order exists: ask for abelian_invariants() instead of order(), or pass to a finite-index subgroup or a finite quotient", 1, "ask for `abelian_invariants()` rather than `order()`, or pass to a finite-index subgroup or a finite quotient"},
    {"E-FPGRP-006", "FpGroupError", "lower the coset cap or reduce the number of generators; the table costs 2 * rank machine words per coset", 3, "lower the cap, or reduce the number of generators — the table is 2 * rank words wide per coset"},
    {"E-FPGRP-007", "FpGroupError", "cosets are 0-based and coset 0 is the subgroup H itself; the valid range is 0..index()", 0, "cosets are 0-based: the valid range is 0..index()"},
    {"E-FPGRP-008", "FpGroupError", "only H^0, H^1 and H^2 are implemented; H^2 is the one that classifies extensions, and higher degrees need a resolution this module does not build", 2, "only H^0, H^1 and H^2 are implemented; H^2 is the one that classifies central extensions, and higher degrees need a resolution this module does not build"},
    {"E-FPGRP-009", "FpGroupError", "use a smaller group or module: the degree-(d+1) cochain group has rank(M) * |G|^(d+1) generators, so H^2 is cubic in |G| and is capped at FPGROUP_MAX_COCHAIN_DIMENSION", 3, "use a smaller group or a smaller module: the degree-(d+1) cochain group has rank(M) * |G|^(d+1) generators, so the cost is cubic in |G| for H^2"},
    {"E-FPGRP-010", "FpGroupError", "module invariants are non-negative (0 for a Z summand, d >= 1 for Z/d), and there must be one square rank-by-rank action matrix per group generator", 0, "invariants are non-negative (0 means a Z summand, d >= 1 means Z/d), and there must be one square rank-by-rank action matrix per group generator"},
    {"E-FPGRP-011", "FpGroupError", "check that every relator's matrix product is the identity on M and that each generator's matrix maps the module's relation lattice into itself; a trivial action, FpGroup.cohomology(degree, invariants) without `action`, cannot fail either check", 1, "check that every relator's matrix product is the identity on M and that each generator's matrix maps the relation lattice into itself; for a trivial action call `FpGroup.cohomology(degree, invariants)` without `action`, which cannot fail either check"},
    {"E-FPGRP-012", "FpGroupError", "this is a bug in the fp-group subsystem: report it with the presentation that produced it", 4, "this is a bug: please report it with the presentation that produced it"},
    {"E-FPGRP-013", "FpGroupError", "exponents nest, so the cap is on the length of the resulting word and not on any one exponent; reduce the exponent or the length of the base word", 3},
    {"E-FPGRP-014", "FpGroupError", "the table is |G|^2 words and |G|^2 transversal traces; use permutation_group(), whose degree is |G| rather than |G|^2, or take a smaller quotient", 3, "the table is |G|^2 words and |G|^2 transversal traces; use `permutation_group()`, whose degree is |G| rather than |G|^2, or take a smaller quotient"},
    // E-CHAR
    {"E-CHAR-001", "CharacterError", "conjugacy classes here are found by conjugating every element, so the whole group is held in memory; use `order()` and the stabilizer chain instead, or raise the cap with `CharacterTable(G, cap=...)` or `ConjugacyClasses(G, cap=...)` if |G| images arrays really fit. There is no partial class partition on offer — half the classes of a group is a wrong answer, not a coarse one", 3, "use `order()` and the stabilizer chain instead, or raise the cap with `CharacterTable(G, cap=...)` or `ConjugacyClasses(G, cap=...)` if |G| elements really fit in memory; there is no partial class partition on offer"},
    {"E-CHAR-002", "CharacterError", "the hard ceiling bounds memory, not patience: work with a smaller group, or with the subgroup or quotient whose table is actually wanted", 3, "the ceiling bounds memory, not patience: the class lookup holds one degree-n images array per group element. Work with a smaller group, or with a quotient or subgroup whose table you actually need"},
    {"E-CHAR-003", "CharacterError", "every value lives in Q(zeta_e) for e = exp G, and the orthogonality checks multiply there O(r^3) times, so the cap is on phi(exp G) and not on |G| at all; a group of small exponent passes this ceiling at any order and meets the |G| cap instead, while a cyclic group of order 1000 (phi = 400) is refused here despite being small", 3, "exp G drives the field, so a large cyclic factor is the usual cause; the cap is on phi(exp G) and not on |G| at all, so a group of small exponent passes this ceiling at any order and meets the |G| cap instead, while a cyclic group of order 1000 is refused here despite being small"},
    {"E-CHAR-004", "CharacterError", "Dirichlet guarantees a prime p = 1 mod exp G above |G| exists, so this is a search-bound miss rather than a mathematical obstruction; report the group as a bug", 4, "this is a search-bound miss rather than a mathematical obstruction — Dirichlet guarantees such a prime exists; report the group as a bug"},
    {"E-CHAR-005", "CharacterError", "test with `PermutationGroup.contains(p)` first; points are 0-based here and composition is left-to-right, so a generator transcribed from GAP or the ATLAS needs `Permutation.from_cycles_one_based(degree, cycles)`", 0, "test with `PermutationGroup.contains(p)` first; note that points are 0-based here and composition is left-to-right, so a generator transcribed from GAP needs `Permutation.from_cycles_one_based(degree, cycles)`"},
    {"E-CHAR-006", "CharacterError", "class and character indices run over 0..len(), with class 0 always the identity class and row 0 always the trivial character", 0, "class indices run over 0..len(), with class 0 always the identity class"},
    {"E-CHAR-007", "CharacterError", "this is a defect in tessaryn, not in the input: row and column orthogonality, sum of squared degrees = |G|, and the eigenvalue-multiplicity checksums are all implied by the group axioms, so a violation means the table is wrong and it is withheld rather than returned. Report the generators as a minimal failing example", 4, "this is a defect in tessaryn, not in the input: the orthogonality relations are implied by the group axioms, so a violation means the table is wrong. Report the generators as a minimal failing example"},
    {"E-CHAR-008", "CharacterError", "with p prime to |G| and p = 1 mod exp G the class algebra is split semisimple over GF(p), so the class multiplication matrices must split the space into one line per class; report the generators as a minimal failing example", 4, "report the generators as a minimal failing example; with p prime to |G| and p = 1 mod exp G the class algebra is split semisimple, so this cannot happen for a correct implementation"},
    {"E-CHAR-009", "CharacterError", "report the generators as a minimal failing example", 4},
};

}  // namespace

// The span covers the static array itself, so nothing is copied and the view, like the row
// addresses in it, stays valid for the whole run of the program. Iteration follows the order in
// which the rows are written above, so moving a row changes what a caller that lists the catalogue
// sees. The length comes from the array, which means a new row is included without a count to
// update.
std::span<const ErrorCatalogEntry> entries() noexcept { return kRows; }

// Returns the address of the matching row inside the static table, or null when no row has that
// code. The caller doesn't own the row and must not free it, but may keep the pointer as long as
// it likes. The match is exact and case-sensitive: "E-POLY-003" gives the third row, while
// "e-poly-003" or "E-POLY-3" gives null. The argument needs no terminating zero, because only its
// stated length is read, and it isn't kept after the call.
const ErrorCatalogEntry* find(std::string_view code) noexcept {
  // A linear scan: codes are short, and the length comparison rejects almost
  // every row at once. It runs only while an exception is being built.
  for (const ErrorCatalogEntry& row : kRows) {
    // The first match ends the search, so if two rows ever carried the same code, the later one
    // could not be reached through this function, though it would still show up in the span of all
    // rows. Codes must therefore stay unique. As an example of the length test, "E-INT-001" has 9
    // characters, so the 10-character E-POLY rows are dismissed without looking at their text,
    // whereas E-MAT-001 has the same length and needs the character comparison.
    if (row.code.size() == code.size() && row.code == code) return &row;
  }
  // Reached after every row has been tried, which also covers an empty code, since no row has one.
  // An unknown code is an ordinary result here and not an error, so each caller has to test the
  // pointer before it reads a field.
  return nullptr;
}

// Gives the catalogue text for a code and takes no notice of the raised text, so the result can
// differ from what raised_remediation gives for the same code. For E-POLY-002 this one says that
// all coefficients must be rational integers, while the other tells the user to multiply through
// by the denominator. For E-ODE-010 this one has no value although the other has a text. Use this
// function for the catalogue's view of a code and the other for the text that goes with a raised
// error.
std::optional<std::string_view> remediation_for(std::string_view code) noexcept {
  // The row is only borrowed from the static table, so the text taken from it below outlives this
  // call and nothing has to be released.
  const ErrorCatalogEntry* row = find(code);
  // The row pointer has to be tested first, because the second half of the condition reads through
  // it and short-circuit evaluation is what keeps a null row from being dereferenced. The test on
  // the text matters as well, since building a string_view from a null character pointer is
  // undefined behaviour. Both cases give the same empty result: "E-POLY-011", which has no row,
  // and E-INT-002, whose row has no remediation, look alike to the caller. Code that must tell
  // them apart has to call find itself.
  if (row == nullptr || row->remediation == nullptr) return std::nullopt;
  // The view points at the string literal in the table, so no memory is allocated, which suits a
  // noexcept function that is used while an error is being reported. Its length is found by
  // scanning to the terminating zero and counts bytes, not visible characters: in UTF-8 a symbol
  // such as ≥ takes three bytes. Code that truncates or pads these texts must allow for that.
  return std::string_view(row->remediation);
}

// Chooses the text for a raised error in three steps whose order matters: a null raised field
// falls back to the catalogue remediation, a raised field that is present but empty suppresses the
// text altogether, and anything else is returned as it stands. E-POLY-004 has no raised text and
// so yields its remediation, E-POLY-005 yields its own raised wording, and E-INT-002 has neither
// and yields no value. Null and empty thus mean different things in this field and must not be
// swapped when a row is edited.
std::optional<std::string_view> raised_remediation(std::string_view code) noexcept {
  // The full row is needed here, not just the result of remediation_for, because the choice
  // depends on whether the raised field is null, empty or filled, and that function's result
  // doesn't show it.
  const ErrorCatalogEntry* row = find(code);
  // Has to come before any use of the raised field, which is read through this pointer. An unknown
  // code ends here with no value, the same answer a known code gives when it has no text to raise,
  // so an empty result does not prove that the code is missing from the table.
  if (row == nullptr) return std::nullopt;
  // Most rows raise their own remediation (the second scan costs nothing
  // next to building the exception).
  if (row->raised == nullptr) return remediation_for(code);
  // Reading the first character is allowed only because the null case has already returned above,
  // so this test must stay after it. An empty raised text is a deliberate "no text" mark in this
  // scheme: it returns no value even when the row has a catalogue remediation, which
  // remediation_for still reports. Without this line the caller would get an optional that holds a
  // zero-length view, and a plain has_value check would take it for a real text.
  if (*row->raised == '\0') return std::nullopt;
  // At this point the text is known to be neither null nor empty, so a returned view always has at
  // least one character. The remediation is not consulted, which is why a row such as E-ODE-021,
  // with nullptr as its remediation, can still supply advice when it is raised. As with the
  // catalogue text, the view refers to a literal with static storage and stays valid after the
  // error object is gone.
  return std::string_view(row->raised);
}

}  // namespace tessaryn::error_catalog
