// The Python class Domain: the domain of a symbol (Real, Complex, Integer,
// Positive, NonNegative, NonZero), one shared object per member.
#pragma once

#include "kernel/pool.h"
#include "lib/types.h"

namespace tessaryn::lib {

using PyDomain = Instance<Domain>;
extern constinit ClassSpec kDomainClass;

inline bool is_domain_object(PyObject* obj) { return is_instance(obj, kDomainClass); }
// The member of a Domain object (which the caller has checked).
inline Domain domain_of(PyObject* obj) noexcept { return PyDomain::value_of(obj); }

}  // namespace tessaryn::lib
