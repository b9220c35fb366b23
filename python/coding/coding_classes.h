// The folder python/coding holds `LinearCode`, `WeightEnumerator`, `DelsarteBound`, `krawtchouk`,
// `krawtchouk_poly`, `delsarte_lp_bound`, `singleton_bound`, `hamming_bound`; the conversion of
// `CodingError`.
//
// The coding area of the module: LinearCode, WeightEnumerator,
// DelsarteBound, the Krawtchouk and bound functions, and the raise path of
// CodingError.
#pragma once

#include "coding/errors.h"
#include "lib/types.h"

namespace tessaryn::lib {

// After a core call that stops through the pending-refusal slot: true with
// BudgetExceededError raised when a refusal is pending.
bool raise_pending_refusal();

}  // namespace tessaryn::lib
