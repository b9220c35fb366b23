import Mathlib.Tactic
import Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv
import Mathlib.Analysis.SpecialFunctions.Trigonometric.ArctanDeriv
import Mathlib.Analysis.SpecialFunctions.ExpDeriv
import Mathlib.Analysis.Calculus.Deriv.Pow
import Mathlib.MeasureTheory.Integral.IntervalIntegral
import Mathlib.MeasureTheory.Integral.FundThmCalculus

open Real

-- ∫ x in (0 : ℝ)..(1 : ℝ), Real.cos ((x : ℝ)) = F (1 : ℝ) - F (0 : ℝ)   (F = fun x => Real.sin (x))
-- certified via the second FTC for interval integrals:
--   intervalIntegral.integral_eq_sub_of_hasDerivAt (deriv F = f on uIcc) (IntervalIntegrable f)
example : ∫ x in ((0 : ℝ))..((1 : ℝ)), Real.cos ((x : ℝ)) = (Real.sin ((1 : ℝ))) - (Real.sin ((0 : ℝ))) := by
  have hderiv : ∀ x ∈ Set.uIcc ((0 : ℝ)) ((1 : ℝ)),
      HasDerivAt (fun (x : ℝ) => Real.sin (x)) (Real.cos ((x : ℝ))) x := by
    intro x _
    simpa using Real.hasDerivAt_sin x
  have hint : IntervalIntegrable (fun (x : ℝ) => Real.cos ((x : ℝ))) MeasureTheory.volume ((0 : ℝ)) ((1 : ℝ)) :=
    Real.continuous_cos.intervalIntegrable _ _
  exact intervalIntegral.integral_eq_sub_of_hasDerivAt hderiv hint
