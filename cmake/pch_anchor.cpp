// The object that carries the core libraries' shared precompiled header
// (src/CMakeLists.txt); it has no code of its own.
