/*
 * Turns a broken invariant into a thrown InternalFailure carrying the message.
 */
#include "util/internal_error.h"

#include "base/panic.h"

namespace tessaryn::egraph {

void internal_error(std::string message) { throw tessaryn::InternalFailure(std::move(message)); }

}  // namespace tessaryn::egraph
