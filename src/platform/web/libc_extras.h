// What the program takes from glibc that the browser's C library (musl)
// lacks. The web build puts this header before every source of its own.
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
