# TESSARYN_SANITIZE=thread|address builds everything with ThreadSanitizer or
# AddressSanitizer (compile and link flags on every target defined after this
# file is included). `make tsan` uses the thread form for the concurrent
# kernel and budget tests.
set(TESSARYN_SANITIZE "" CACHE STRING "Sanitizer to build with: thread, address, or empty for none")
set_property(CACHE TESSARYN_SANITIZE PROPERTY STRINGS "" thread address)

if(TESSARYN_SANITIZE STREQUAL "thread" OR TESSARYN_SANITIZE STREQUAL "address")
  # Frame pointers and debug information give the reports whole stacks with
  # file and line.
  add_compile_options(-fsanitize=${TESSARYN_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${TESSARYN_SANITIZE})
  message(STATUS "tessaryn: building with -fsanitize=${TESSARYN_SANITIZE}")
elseif(NOT TESSARYN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TESSARYN_SANITIZE must be thread, address or empty, not '${TESSARYN_SANITIZE}'")
endif()
