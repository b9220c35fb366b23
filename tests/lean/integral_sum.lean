import Mathlib.Tactic
import Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv
import Mathlib.Analysis.SpecialFunctions.Trigonometric.ArctanDeriv
import Mathlib.Analysis.SpecialFunctions.ExpDeriv
import Mathlib.Analysis.Calculus.Deriv.Pow
import Mathlib.MeasureTheory.Integral.IntervalIntegral
import Mathlib.MeasureTheory.Integral.FundThmCalculus

open Real

-- ∫ x in (a : ℝ)..(b : ℝ), (((3 : ℝ) * Real.sin ((x : ℝ))) + ((x : ℝ)) ^ (2 : ℕ)) = F (b : ℝ) - F (a : ℝ)   (F = fun x => (((3 : ℝ)) * (-Real.cos (x))) + ((x) ^ (3 : ℕ) / (3)))
-- certified via the second FTC for interval integrals:
--   intervalIntegral.integral_eq_sub_of_hasDerivAt (deriv F = f on uIcc) (IntervalIntegrable f)
example : ∫ x in ((a : ℝ))..((b : ℝ)), (((3 : ℝ) * Real.sin ((x : ℝ))) + ((x : ℝ)) ^ (2 : ℕ)) = ((((3 : ℝ)) * (-Real.cos ((b : ℝ)))) + (((b : ℝ)) ^ (3 : ℕ) / (3))) - ((((3 : ℝ)) * (-Real.cos ((a : ℝ)))) + (((a : ℝ)) ^ (3 : ℕ) / (3))) := by
  have hderiv : ∀ x ∈ Set.uIcc ((a : ℝ)) ((b : ℝ)),
      HasDerivAt (fun (x : ℝ) => (((3 : ℝ)) * (-Real.cos (x))) + ((x) ^ (3 : ℕ) / (3))) ((((3 : ℝ) * Real.sin ((x : ℝ))) + ((x : ℝ)) ^ (2 : ℕ))) x := by
    intro x _
    simpa using (((Real.hasDerivAt_cos x).neg).const_mul ((3 : ℝ))).add ((hasDerivAt_pow 3 x).div_const 3)
  have hint : IntervalIntegrable (fun (x : ℝ) => (((3 : ℝ) * Real.sin ((x : ℝ))) + ((x : ℝ)) ^ (2 : ℕ))) MeasureTheory.volume ((a : ℝ)) ((b : ℝ)) :=
    ((Real.continuous_sin.intervalIntegrable _ _).const_mul ((3 : ℝ))).add ((continuous_pow 2).intervalIntegrable _ _)
  exact intervalIntegral.integral_eq_sub_of_hasDerivAt hderiv hint
