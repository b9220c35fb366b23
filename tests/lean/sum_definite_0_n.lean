import Mathlib.Tactic
import Mathlib.Algebra.BigOperators.Intervals
import Mathlib.Algebra.BigOperators.Group.Finset

open Finset

-- Σ_{k=0..n} F(k) = G(hi+1) − G(lo)  (Gosper antidifference; Finset.sum telescope)
example (n : ℕ) :
    ∑ k ∈ Icc (0 : ℕ) n, (k : ℝ) = (((1 / 2 : ℝ) * ((n : ℝ)) ^ (2 : ℕ)) + ((1 / 2 : ℝ) * (n : ℝ))) := by
  let G : ℕ → ℝ := fun t => (((1 / 2 : ℝ) * ((t : ℝ)) ^ (2 : ℕ)) + ((-1 / 2 : ℝ) * (t : ℝ)))
  have hΔ : ∀ k : ℕ, G (k + 1) - G k = (k : ℝ) := by
    intro k
    simp [G]
    ring
  have htel : ∑ k ∈ Icc (0 : ℕ) n, (G (k + 1) - G k) = G (n + 1) - G 0 := by
    rw [← Nat.Ico_succ_right, Nat.Ico_zero_eq_range]
    exact sum_range_sub G ((n + 1))
  calc
    ∑ k ∈ Icc (0 : ℕ) n, (k : ℝ)
        = ∑ k ∈ Icc (0 : ℕ) n, (G (k + 1) - G k) := sum_congr rfl fun k _ => (hΔ k).symm
    _ = G (n + 1) - G 0 := htel
    _ = (((1 / 2 : ℝ) * ((n : ℝ)) ^ (2 : ℕ)) + ((1 / 2 : ℝ) * (n : ℝ))) := by
        simp [G]
        try simp [pow_zero]
        try field_simp
        try ring
        try norm_num
