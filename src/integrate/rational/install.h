// Connects the rational-function integrator to the integration engine.
#pragma once

namespace tessaryn::rational_integrate {

// Installs the engine's rational-function method (idempotent).
void install() noexcept;

}  // namespace tessaryn::rational_integrate
