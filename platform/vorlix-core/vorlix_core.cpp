/*
 * Counts init and fini calls in atomic counters that the two query functions read back, so each
 * call's number can be checked.
 */
#include "vorlix_core.h"

#include <atomic>

namespace {
std::atomic<unsigned> initCalls{0};
std::atomic<unsigned> finiCalls{0};
}  // namespace

extern "C" {

void vorlix_core_init(void) { initCalls.fetch_add(1); }
void vorlix_core_fini(void) { finiCalls.fetch_add(1); }
unsigned vorlix_core_init_calls(void) { return initCalls.load(); }
unsigned vorlix_core_fini_calls(void) { return finiCalls.load(); }
}
