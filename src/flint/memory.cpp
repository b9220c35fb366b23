#include "flint/memory.h"

#include <flint/flint.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace tessaryn::flint {

namespace {

// The C allocator's functions, with a failure thrown instead of returned
// (FLINT would abort on the null pointer). Zero sizes are the C allocator's
// business: a null answer to them is no failure.
void* malloc_or_throw(std::size_t size) {
  void* p = std::malloc(size);
  if (p == nullptr && size != 0) throw std::bad_alloc();
  return p;
}

void* calloc_or_throw(std::size_t count, std::size_t size) {
  void* p = std::calloc(count, size);
  if (p == nullptr && count != 0 && size != 0) throw std::bad_alloc();
  return p;
}

// A failed realloc leaves the old block to its owner.
void* realloc_or_throw(void* ptr, std::size_t size) {
  void* p = std::realloc(ptr, size);
  if (p == nullptr && size != 0) throw std::bad_alloc();
  return p;
}

void free_block(void* ptr) { std::free(ptr); }

bool install() noexcept {
  __flint_set_memory_functions(&malloc_or_throw, &calloc_or_throw, &realloc_or_throw, &free_block);
  return true;
}

}  // namespace

bool ensure_memory_functions() noexcept {
  static const bool installed = install();
  (void)installed;
  void* (*alloc)(std::size_t) = nullptr;
  void* (*calloc)(std::size_t, std::size_t) = nullptr;
  void* (*realloc)(void*, std::size_t) = nullptr;
  void (*free)(void*) = nullptr;
  __flint_get_memory_functions(&alloc, &calloc, &realloc, &free);
  return alloc == &malloc_or_throw && calloc == &calloc_or_throw && realloc == &realloc_or_throw &&
         free == &free_block;
}

}  // namespace tessaryn::flint
