// What the program takes from glibc that the browser's C library (musl)
// lacks: strerrordesc_np here, and fallocate, which it declares but leaves
// out (libc_extras.cpp). The web build puts this header before every source.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The text of an error number, or null for an unknown one: glibc's, which
// is safe in a signal handler (the page has no signals to fear).
const char* strerrordesc_np(int error);

#ifdef __cplusplus
}
#endif
