import Mathlib.Tactic
import Mathlib.Algebra.BigOperators.Intervals
import Mathlib.Algebra.BigOperators.Group.Finset

open Finset

-- Gosper antidifference: G(k+1) − G(k) = F(k)
example (k : ℕ) :
    (fun t : ℕ => (((1 / 2 : ℝ) * ((t : ℝ)) ^ (2 : ℕ)) + ((-1 / 2 : ℝ) * (t : ℝ)))) (k + 1) - (fun t : ℕ => (((1 / 2 : ℝ) * ((t : ℝ)) ^ (2 : ℕ)) + ((-1 / 2 : ℝ) * (t : ℝ)))) k = (k : ℝ) := by
  simp
  ring

-- The difference telescopes on Finset.range.
example (n : ℕ) :
    ∑ k ∈ range n, (k : ℝ) = (fun t : ℕ => (((1 / 2 : ℝ) * ((t : ℝ)) ^ (2 : ℕ)) + ((-1 / 2 : ℝ) * (t : ℝ)))) n - (fun t : ℕ => (((1 / 2 : ℝ) * ((t : ℝ)) ^ (2 : ℕ)) + ((-1 / 2 : ℝ) * (t : ℝ)))) 0 := by
  let G : ℕ → ℝ := fun t => (((1 / 2 : ℝ) * ((t : ℝ)) ^ (2 : ℕ)) + ((-1 / 2 : ℝ) * (t : ℝ)))
  have hΔ : ∀ k : ℕ, G (k + 1) - G k = (k : ℝ) := by
    intro k
    simp [G]
    ring
  calc
    ∑ k ∈ range n, (k : ℝ)
        = ∑ k ∈ range n, (G (k + 1) - G k) := sum_congr rfl fun k _ => (hΔ k).symm
    _ = G n - G 0 := sum_range_sub G n
    _ = (fun t : ℕ => (((1 / 2 : ℝ) * ((t : ℝ)) ^ (2 : ℕ)) + ((-1 / 2 : ℝ) * (t : ℝ)))) n - (fun t : ℕ => (((1 / 2 : ℝ) * ((t : ℝ)) ^ (2 : ℕ)) + ((-1 / 2 : ℝ) * (t : ℝ)))) 0 := by simp [G]
