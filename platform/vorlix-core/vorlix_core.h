/* libvorlix-core: the core library that libvorlix-nw initialises and finalises.
   This stand-in only counts its calls so that tests can check the order of start and stop. */
#ifndef VORLIX_CORE_H
#define VORLIX_CORE_H

#ifdef __cplusplus
extern "C" {
#endif

void vorlix_core_init(void);
void vorlix_core_fini(void);

/* How often each function has been called since the library was loaded. */
unsigned vorlix_core_init_calls(void);
unsigned vorlix_core_fini_calls(void);

#ifdef __cplusplus
}
#endif

#endif
