#include "nt/factor_engine.h"

namespace tessaryn::nt::factor_engine {

void complete_factor(fmpz_factor_struct* out, const fmpz_t m) { fmpz_factor(out, m); }

}  // namespace tessaryn::nt::factor_engine
