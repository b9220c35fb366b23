import Mathlib.Tactic
import Mathlib.Algebra.BigOperators.Intervals
import Mathlib.Algebra.BigOperators.Group.Finset

open Finset

-- ∏_{k=1}^{n} k = n!  (Mathlib Finset.prod_Ico_id_eq_factorial)
example (n : ℕ) : ∏ k ∈ Icc (1 : ℕ) n, k = Nat.factorial n := by
  rw [← Nat.Ico_succ_right]
  exact prod_Ico_id_eq_factorial n
