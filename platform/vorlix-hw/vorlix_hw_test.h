/* Test control of the simulated HX730 in libvorlix-hw: for tests only, never for the program.

   Tests can stop the streaming thread from running on its own and produce records on demand,
   queue records of their own with the sample count that a read reports, fire events
   synchronously, and read back which functions of vorlix_hw.h were called, how often and with
   which arguments. Valid C99 and C++. */
#ifndef VORLIX_HW_TEST_H
#define VORLIX_HW_TEST_H

#include <stdint.h>

#include "vorlix_hw.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One call of a function of vorlix_hw.h. */
typedef struct vorlix_hw_test_call {
  const char* operation; /* the function's name, e.g. "vorlix_hw_oscilloscope_start" */
  uint64_t args[6];      /* its integer and pointer arguments in order (pointers as addresses);
                            a double argument is in real instead and has no place here */
  double real;           /* the double argument of vorlix_hw_oscilloscope_set_sample_frequency */
  uint32_t data_size;    /* vorlix_hw_object_io: how many bytes of its input block data holds */
  uint8_t data[64];      /* vorlix_hw_object_io: a copy of the first bytes of its input block */
} vorlix_hw_test_call;

/* Back to the state right after loading: streaming stopped, not initialised, the device list
   empty, no queued records, automatic streaming on, and no calls recorded. */
VORLIX_HW_API void vorlix_hw_test_reset(void);

/* How often the named function has been called since loading or the last reset. */
VORLIX_HW_API uint64_t vorlix_hw_test_call_count(const char* operation);

/* The calls in order, oldest first; the log keeps the latest 4096. entry returns false when i is
   not below vorlix_hw_test_call_log_size. */
VORLIX_HW_API uint32_t vorlix_hw_test_call_log_size(void);
VORLIX_HW_API uint8_t vorlix_hw_test_call_log_entry(uint32_t i, vorlix_hw_test_call* call);

/* With automatic streaming off (set before vorlix_hw_oscilloscope_start), start runs no thread:
   records are then made only by vorlix_hw_test_produce_records. */
VORLIX_HW_API void vorlix_hw_test_set_autostream(uint8_t on);

/* While streaming, makes count records at once on the calling thread, as the streaming thread
   would make them without waiting (queue, overflow, removal and events included; the callback
   runs on the calling thread). Returns how many records were made ready. */
VORLIX_HW_API uint32_t vorlix_hw_test_produce_records(uint32_t count);

/* Appends a record of the given samples to the queue (copied; no event is fired). A read of it
   writes its samples as usual but reports reported_count as the number written. Returns false
   when no instrument is open. */
VORLIX_HW_API uint8_t vorlix_hw_test_queue_record(const int16_t* samples, uint64_t length,
                                                  uint64_t reported_count);

/* How many records wait in the queue. */
VORLIX_HW_API uint32_t vorlix_hw_test_queued_records(void);

/* Calls the registered event callback with its user data, code and value on the calling thread
   and returns when it has returned; nothing else changes. Returns false when no callback is set. */
VORLIX_HW_API uint8_t vorlix_hw_test_fire_event(uint32_t code, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif
