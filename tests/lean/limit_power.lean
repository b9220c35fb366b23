import Mathlib.Tactic
import Mathlib.Analysis.SpecialFunctions.ExpDeriv
import Mathlib.Analysis.SpecialFunctions.Pow.Real
import Mathlib.Analysis.SpecialFunctions.Pow.Deriv
import Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv
import Mathlib.Analysis.Calculus.Deriv.Slope
import Mathlib.Topology.Algebra.Order.LiminfLimsup

open Real Filter Topology

-- Filter.Tendsto certificate: lim_{x→+∞} f(x) = +∞
example : Filter.Tendsto (fun (x : ℝ) => ((x : ℝ)) ^ (4 : ℕ)) Filter.atTop Filter.atTop :=
  tendsto_pow_atTop (Nat.succ_ne_zero 3)
