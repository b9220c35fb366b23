// The folder src/flint holds owning wrappers and thread clean-up for FLINT, one per kind: integers
// and vectors of integers (`ScopedFmpz`, `FmpzVec`), integer polynomials (`FlintPoly`), rationals,
// rational polynomials and rational matrices (`ScopedFmpq`, `ScopedFmpqPoly`, `ScopedFmpqMat`),
// polynomials over word-size prime fields (`ScopedNmodPoly`, `NmodPolyArray`), elements of and
// polynomials over GF(p^k) (`ScopedFqNmod`, `FqNmodArray`, `ScopedFqNmodPoly`), integer matrices
// (`FlintIntMatrix`), word-size modular matrices (`NmodMat`), multivariate contexts and
// polynomials; fmpz conversions, dense rational gcd; the dense integer-matrix record
// (`IntegerMatrix`, `NormalFormError`) and its normal forms, determinants and row echelon form on
// FLINT; integer determinants by a p-adic solve (`integer_det`); dense exact linear algebra over ℚ (`qmat`: reduced row echelon form with pivots,
// solutions, nullspace bases, inverses; direct Gauss–Jordan for small systems, FLINT's
// fraction-free form for larger ones) with the Gauss–Jordan elimination written once over a field's
// entry arithmetic (`elim::gauss_jordan`); FLINT's allocation functions that throw std::bad_alloc
// instead of aborting.
//
// FLINT's allocation functions.
//
// FLINT -- and arb and antic, which allocate through flint_malloc and its
// kin -- print "Unable to allocate memory" and abort the process when an
// allocation fails, for example under an address-space limit.
// ensure_memory_functions() replaces FLINT's functions, once per process,
// by ones that call the C allocator as FLINT's own do and report a failure
// as std::bad_alloc, as the counting GMP functions do (budget.h): the Python
// entry points raise it as MemoryError and the process goes on (the work in
// progress is abandoned; FLINT's temporaries of that call are not freed).
// The blocks are the C allocator's either way, so flint_free frees blocks
// allocated before the switch as well as after it, and the switch may come
// at any time. install_layers() (startup.h) calls it at start-up.
#pragma once

namespace tessaryn::flint {

// Installs the functions once per process; whether they are the ones FLINT
// uses now.
bool ensure_memory_functions() noexcept;

}  // namespace tessaryn::flint
