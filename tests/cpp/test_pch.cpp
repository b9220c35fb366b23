// The object that carries the test programs' shared precompiled header
// (tests/cpp/CMakeLists.txt); it has no code of its own.
