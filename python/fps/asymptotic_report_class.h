// The folder python/fps holds `Fps`, `AsymptoticReport`, `coefficient_asymptotics`,
// `euler_maclaurin`, `asymptotics_from_recurrence` with `RecurrenceAsymptotics`, and the conversion
// of `FpsError`.
//
// The AsymptoticReport class of the asymptotic methods, for the other
// classes that hand one out.
#pragma once

#include "fps/asymptotic_report.h"
#include "lib/registry.h"

namespace tessaryn::lib {

// A new AsymptoticReport object holding `r`, whose ids belong to the pool.
PyObject* wrap_asymptotic_report(PyObject* pool_object, fps::AsymptoticReport r);

}  // namespace tessaryn::lib
