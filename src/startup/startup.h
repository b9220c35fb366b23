// Start-up of the core library.
//
// Folders depend on each other one way only (ARCHITECTURE.md). Where a lower
// layer must call into a higher one -- ball evaluation of a function node
// needs the primitives' ball values, a primitive's derivative slot needs the
// differentiator -- the lower layer offers an install point and the higher
// layer installs itself there. `install_layers` does all of that; every
// program that uses the core calls it once before anything else (the Python
// module's initialiser, the test and benchmark mains, the examples). It is
// idempotent and thread-safe. ARCHITECTURE.md ("Install points") lists every
// install point with the folder that offers it and the one that installs it.
#pragma once

namespace tessaryn {

void install_layers() noexcept;

}  // namespace tessaryn
