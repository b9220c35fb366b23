import Mathlib.Tactic
import Mathlib.Analysis.Calculus.Deriv.Basic
import Mathlib.Analysis.Calculus.Deriv.Add
import Mathlib.Analysis.Calculus.Deriv.Pow
import Mathlib.Analysis.Calculus.Deriv.Mul
import Mathlib.Analysis.Calculus.Deriv.Inv
import Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv
import Mathlib.Analysis.SpecialFunctions.Trigonometric.ArctanDeriv
import Mathlib.Analysis.SpecialFunctions.Trigonometric.InverseDeriv
import Mathlib.Analysis.SpecialFunctions.ExpDeriv
import Mathlib.Analysis.SpecialFunctions.Log.Deriv
import Mathlib.Analysis.SpecialFunctions.Sqrt

open Real

-- Step 1: power_rule
example : deriv (fun (x : ℝ) => ((x : ℝ)) ^ (3 : ℕ)) x = ((3 : ℝ) * ((x : ℝ)) ^ (2 : ℕ)) :=
  by simp [deriv_pow, deriv_mul]; try ring

-- Step 2: diff_sin
example : deriv (fun (x : ℝ) => Real.sin ((x : ℝ))) x = Real.cos ((x : ℝ)) :=
  by simp [Real.deriv_sin, one_mul, mul_one]

-- Step 3: diff_const
example : deriv (fun (_x : ℝ) => (y : ℝ)) x = (0 : ℝ) :=
  by simp [deriv_const]

-- Step 4: diff_exp
example : deriv (fun (x : ℝ) => Real.exp (((x : ℝ)) ^ (2 : ℕ))) x = ((2 : ℝ) * (x : ℝ) * Real.exp (((x : ℝ)) ^ (2 : ℕ))) :=
  by
    have hg := hasDerivAt_pow 2 x
    rw [(hg.exp).deriv]
    try push_cast
    ring

-- Step 5: power_rule
example (x : ℝ) (hx : x ≠ 0) : deriv (fun (x : ℝ) => ((x : ℝ))⁻¹ ^ (3 : ℕ)) x = ((-3 : ℝ) * ((x : ℝ))⁻¹ ^ (4 : ℕ)) :=
  by
    have hinv := hasDerivAt_inv hx
    rw [(hinv.pow 3).deriv]
    field_simp [hx]
    try ring

-- Step 6: collect_add_terms
example : ((x : ℝ) + (x : ℝ)) = ((2 : ℝ) * (x : ℝ)) :=
  by ring

-- Step 7: sum_rule
example (x : ℝ) (hx : x ≠ 0) : deriv (fun (x : ℝ) => ((x : ℝ) + ((x : ℝ))⁻¹)) x = ((1 : ℝ) + ((-1 : ℝ) * ((x : ℝ))⁻¹ ^ (2 : ℕ))) :=
  by
    simp (config := { maxDischargeDepth := 8 }) only [deriv_add, deriv_mul, deriv_pow, deriv_pow'', deriv_const, deriv_id'', deriv_inv, differentiableAt_pow, differentiableAt_id', differentiableAt_const, DifferentiableAt.add, DifferentiableAt.mul, DifferentiableAt.pow, differentiableAt_inv.mpr hx]
    field_simp [hx]
    try ring

