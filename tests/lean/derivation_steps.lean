import Mathlib.Tactic
import Mathlib.Analysis.SpecialFunctions.Trigonometric.Basic
import Mathlib.Analysis.SpecialFunctions.Log.Basic
import Mathlib.Analysis.SpecialFunctions.Gamma.Basic
import Mathlib.Algebra.Order.Group.Abs

open Real

-- Step 1: pow_zero
example (hsc1 : (x : ℝ) ≠ 0) : ((x : ℝ)) ^ (0 : ℕ) = (1 : ℝ) :=
  by simp [pow_zero]
  -- Side conditions: x ≠ 0

-- Step 2: collect_add_terms
example : ((x : ℝ) + (x : ℝ)) = ((2 : ℝ) * (x : ℝ)) :=
  by ring

-- Step 3: sin_double_angle
example : ((2 : ℝ) * Real.sin ((x : ℝ)) * Real.cos ((x : ℝ))) = Real.sin (((2 : ℝ) * (x : ℝ))) :=
  by rw [mul_comm ((x : ℝ) : ℝ) (2 : ℝ), Real.sin_two_mul]; ring

-- Step 4: collect_mul_factors
example (x : ℝ) (hne : x ≠ 0) : ((x : ℝ) * ((x : ℝ))⁻¹) = (1 : ℝ) :=
  by field_simp [hne]

-- Step 5: log_of_product
example (x : ℝ) (y : ℝ) (hx : 0 < x) (hy : 0 < y) : Real.log (((x : ℝ) * (y : ℝ))) = (Real.log ((x : ℝ)) + Real.log ((y : ℝ))) :=
  by rw [Real.log_mul (ne_of_gt hx) (ne_of_gt hy)]
  -- Side conditions: x > 0, y > 0

