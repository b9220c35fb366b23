// The built-in content of a type registry.
#pragma once

#include "ast/typecheck.h"

namespace tessaryn::egraph {

// A registry with the built-in sorts Unit, String, bool, i64, f64, BigInt and
// BigRat (added in this order, each with its primitives), the presorts Map,
// Set, Vec, UnstableFn and MultiSet (with the primitive names they reserve)
// and the primitive "value-eq".
TypeRegistry new_type_registry();

}  // namespace tessaryn::egraph
