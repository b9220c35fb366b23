#include "util/internal_error.h"

#include "kernel/panic.h"

namespace tessaryn::egraph {

void internal_error(std::string message) { throw tessaryn::InternalFailure(std::move(message)); }

}  // namespace tessaryn::egraph
