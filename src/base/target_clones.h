// TESSARYN_TARGET_CLONES("fma", "default") before a function builds it once
// per listed instruction set, the processor choosing at load time. Sanitizer
// builds get the plain version only: the clones' resolver runs while the
// program is relocated, before the sanitizer's runtime is set up, and
// crashes there.
#pragma once

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define TESSARYN_NO_TARGET_CLONES 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define TESSARYN_NO_TARGET_CLONES 1
#endif
#endif

#ifdef TESSARYN_NO_TARGET_CLONES
#define TESSARYN_TARGET_CLONES(...)
#else
#define TESSARYN_TARGET_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#endif
