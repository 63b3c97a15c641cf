#pragma once

// The series loop keeps three cores' states in registers only with every
// step inlined into it; GCC outlines a step this size once it has several
// callers.
#if defined(__GNUC__)
#define SKARVEL_INLINE_STEP inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define SKARVEL_INLINE_STEP __forceinline
#else
#define SKARVEL_INLINE_STEP inline
#endif

// Keeps a branch a branch: the processor runs ahead on the predicted side
// instead of waiting for the test, which a select would wait for.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define SKARVEL_KEEP_BRANCH(value) asm volatile("" : "+x"(value))
#elif defined(__GNUC__) && defined(__aarch64__)
#define SKARVEL_KEEP_BRANCH(value) asm volatile("" : "+w"(value))
#else
#define SKARVEL_KEEP_BRANCH(value) ((void) 0)
#endif
