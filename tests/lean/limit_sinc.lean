import Mathlib.Tactic
import Mathlib.Analysis.SpecialFunctions.ExpDeriv
import Mathlib.Analysis.SpecialFunctions.Pow.Real
import Mathlib.Analysis.SpecialFunctions.Pow.Deriv
import Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv
import Mathlib.Analysis.Calculus.Deriv.Slope
import Mathlib.Topology.Algebra.Order.LiminfLimsup

open Real Filter Topology

-- Filter.Tendsto certificate: lim_{x→0} f(x) = (1 : ℝ)
example : Filter.Tendsto (fun (x : ℝ) => (Real.sin ((x : ℝ)) * ((x : ℝ))⁻¹)) (nhdsWithin (0 : ℝ) ({0} : Set ℝ)ᶜ) (nhds (1 : ℝ)) :=
  by
    have h := hasDerivAt_iff_tendsto_slope.mp (Real.hasDerivAt_sin (0 : ℝ))
    simp only [cos_zero] at h
    convert h using 1
    ext x
    simp [slope, sin_zero, sub_zero, smul_eq_mul, mul_comm]
