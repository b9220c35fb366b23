import Mathlib.Tactic
import Mathlib.Algebra.BigOperators.Intervals
import Mathlib.Algebra.BigOperators.Group.Finset

open Finset

-- Σ_{k=1..10} F(k) = G(hi+1) − G(lo)  (Gosper antidifference; Finset.sum telescope)
example :
    ∑ k ∈ Icc (1 : ℕ) 10, (((k : ℝ))⁻¹ * (((1 : ℝ) + (k : ℝ)))⁻¹) = (10 / 11 : ℝ) := by
  let G : ℕ → ℝ := fun t => ((-1 : ℝ) * ((t : ℝ))⁻¹)
  have hΔ : ∀ k ∈ Icc (1 : ℕ) 10, G (k + 1) - G k = (((k : ℝ))⁻¹ * (((1 : ℝ) + (k : ℝ)))⁻¹) := by
    intro k hk
    have hk0 : k ≠ 0 := by
      rw [mem_Icc] at hk
      omega
    simp [G]
    field_simp [hk0]
    ring
  have htel : ∑ k ∈ Icc (1 : ℕ) 10, (G (k + 1) - G k) = G 11 - G 1 := by
    rw [← Nat.Ico_succ_right, sum_Ico_eq_sum_range]
    try simp only [Nat.succ_sub_one]
    convert sum_range_sub (fun i => G (i + 1)) 10 using 1
    try simp [add_assoc, add_comm, add_left_comm]
  calc
    ∑ k ∈ Icc (1 : ℕ) 10, (((k : ℝ))⁻¹ * (((1 : ℝ) + (k : ℝ)))⁻¹)
        = ∑ k ∈ Icc (1 : ℕ) 10, (G (k + 1) - G k) := sum_congr rfl fun k hk => (hΔ k hk).symm
    _ = G 11 - G 1 := htel
    _ = (10 / 11 : ℝ) := by
        simp [G]
        try simp [pow_zero]
        try field_simp
        try ring
        try norm_num
