// Connects the genus-zero parametrisations, the substitution routes and the
// power pullback to the square-root dispatcher's chain of the engine.
#pragma once

namespace tessaryn::subst {

// Installs the routes (idempotent).
void install_routes() noexcept;

}  // namespace tessaryn::subst
