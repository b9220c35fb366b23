import Mathlib.Tactic
import Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv
import Mathlib.Analysis.SpecialFunctions.ExpDeriv
import Mathlib.Analysis.Calculus.Deriv.Pow
import Mathlib.MeasureTheory.Integral.IntervalIntegral
import Mathlib.MeasureTheory.Integral.FundThmCalculus
import Mathlib.Analysis.SpecialFunctions.Integrals
import Mathlib.Analysis.SpecialFunctions.Log.NegMulLog

open Real

-- ∫ x in (1 : ℝ)..(2 : ℝ), Real.log ((x : ℝ)) = F (2 : ℝ) - F (1 : ℝ)   (F = fun x => (x) * Real.log (x) - (x))
-- certified via the second FTC for interval integrals, under 0 < a and 0 < b:
--   intervalIntegral.integral_eq_sub_of_hasDerivAt (deriv F = f on uIcc) (IntervalIntegrable f)
-- IntervalIntegrable log needs 0 ∉ uIcc a b (intervalIntegrable_log + Set.not_mem_uIcc_of_lt).
example : ∫ x in ((1 : ℝ))..((2 : ℝ)), Real.log ((x : ℝ)) = (((2 : ℝ)) * Real.log ((2 : ℝ)) - ((2 : ℝ))) - (((1 : ℝ)) * Real.log ((1 : ℝ)) - ((1 : ℝ))) := by
  have ha : (0 : ℝ) < (1 : ℝ) := by norm_num
  have hb : (0 : ℝ) < (2 : ℝ) := by norm_num
  have hderiv : ∀ x ∈ Set.uIcc ((1 : ℝ)) ((2 : ℝ)),
      HasDerivAt (fun (x : ℝ) => (x) * Real.log (x) - (x)) (Real.log ((x : ℝ))) x := by
    intro x hx
    have hxpos : (0 : ℝ) < x := lt_of_lt_of_le (lt_min ha hb) hx.1
    simpa using (hasDerivAt_mul_log hxpos.ne').sub (hasDerivAt_id x)
  have hint : IntervalIntegrable (fun (x : ℝ) => Real.log ((x : ℝ))) MeasureTheory.volume ((1 : ℝ)) ((2 : ℝ)) :=
    intervalIntegral.intervalIntegrable_log (Set.not_mem_uIcc_of_lt ha hb)
  exact intervalIntegral.integral_eq_sub_of_hasDerivAt hderiv hint
