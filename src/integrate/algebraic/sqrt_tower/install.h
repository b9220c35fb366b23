// Connects the weighted square-root integrals to the engine's square-root
// dispatcher (called once from install_layers()).
#pragma once

namespace tessaryn::genus_zero {

void install_weighted_sqrt_route() noexcept;

}  // namespace tessaryn::genus_zero
