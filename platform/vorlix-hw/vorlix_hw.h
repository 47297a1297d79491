/* libvorlix-hw: access to the maker's instruments; this build simulates one HX730.

   The simulated HX730 has one channel with a 400 V range and streams a mains sine in real time:
   after vorlix_hw_oscilloscope_start a thread of the library takes one record after the other
   without gaps and reports each through the event callback. The simulation is set by the
   environment variable VORLIX_HW_SIM, read by vorlix_hw_init (see the README):
       VORLIX_HW_SIM=none                      no instrument is found
       VORLIX_HW_SIM=vrms=120,freq=60,impedance=0.8,noise=0.1,removed_after=20,overflow_after=0
   Settings left out keep their defaults: vrms=230 (volts RMS), freq=50 (Hz), impedance=0.5
   (ohms), noise=0 (volts RMS of added Gaussian noise), removed_after=0 and overflow_after=0
   (records after which the instrument is removed or its data overflow; 0 = never). A malformed
   value is reported on standard error and all defaults are kept.

   Every function with an instrument handle does nothing and returns 0 (0.0, false) when the handle
   is not that of the open instrument, for instance after the instrument was removed. Functions may
   be called from any thread, except vorlix_hw_fini, which must not be called from the event
   callback. Valid C99 and C++. */
#ifndef VORLIX_HW_H
#define VORLIX_HW_H

#include <stdint.h>

#if defined(VORLIX_HW_BUILDING)
#define VORLIX_HW_API __attribute__((visibility("default")))
#else
#define VORLIX_HW_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Event codes passed to the event callback. */
#define VORLIX_HW_EVENT_REMOVED 1    /* the instrument is gone; value 0 */
#define VORLIX_HW_EVENT_DATA_READY 2 /* a record can be read; value: its number, from 0 */
#define VORLIX_HW_EVENT_DATA_OVERFLOW \
  3 /* a record was lost, streaming stopped; value: its number */

/* Arguments of vorlix_hw_devicelistitem_open_oscilloscope. */
#define VORLIX_HW_ID_KIND_PRODUCT 1 /* the id is a product id */
#define VORLIX_HW_PRODUCT_HX730 19

#define VORLIX_HW_MEASURE_MODE_STREAM 1 /* records follow one another without gaps */

/* The instrument's setup request for vorlix_hw_object_io: a 36-byte block of trigger and
   measurement settings. */
#define VORLIX_HW_REQUEST_SETUP 0x01060002u
#define VORLIX_HW_REQUEST_SETUP_SIZE 36u

/* Called once per event, on the library's streaming thread (or, for test events, on the thread
   that fired them); it must return quickly and may call the library, except vorlix_hw_fini. */
typedef void (*vorlix_hw_event_callback)(void* user_data, uint32_t code, uint32_t value);

/* vorlix_hw_init reads VORLIX_HW_SIM and must come first; vorlix_hw_fini stops streaming, closes
   the instrument and must come last. The library may be initialised again afterwards. */
VORLIX_HW_API void vorlix_hw_init(void);
VORLIX_HW_API void vorlix_hw_fini(void);

/* Looks for instruments: afterwards the list holds the simulated HX730 (none with
   VORLIX_HW_SIM=none). The list is empty until the first update. */
VORLIX_HW_API void vorlix_hw_devicelist_update(void);

/* Opens the listed instrument that matches (id kind 1 with product id 19: the HX730) and returns
   its handle, non-zero; 0 when none matches. Opening it again returns the same handle. */
VORLIX_HW_API uint32_t vorlix_hw_devicelistitem_open_oscilloscope(uint32_t id_kind, uint32_t id);

/* Drops the list entries of instruments that are not open. */
VORLIX_HW_API void vorlix_hw_devicelist_remove_unused_devices(void);

/* The instrument's name ("HX730") as 8-bit text. Returns the name's length in characters; when
   buffer is not NULL, writes at most length - 1 characters and a terminating NUL (nothing when
   length is 0). */
VORLIX_HW_API uint32_t vorlix_hw_device_get_name(uint32_t handle, char* buffer, uint32_t length);

VORLIX_HW_API uint32_t vorlix_hw_device_get_serial_number(uint32_t handle);

/* Versions: major, minor, release and build as 16-bit fields from the top bits down. */
VORLIX_HW_API uint64_t vorlix_hw_device_get_driver_version(uint32_t handle);
VORLIX_HW_API uint64_t vorlix_hw_device_get_firmware_version(uint32_t handle);

/* Streaming (mode 1) is the only mode the instrument has; returns the mode in force. */
VORLIX_HW_API uint32_t vorlix_hw_oscilloscope_set_measure_mode(uint32_t handle, uint32_t mode);

/* Sets the callback that receives the instrument's events (NULL: none) with its user data;
   returns true when set. */
VORLIX_HW_API uint8_t vorlix_hw_object_set_event_callback(uint32_t handle,
                                                          vorlix_hw_event_callback callback,
                                                          void* user_data);

/* The sample clock is 100 MHz divided by a whole number from 10 to 100,000,000: the frequency in
   force is the nearest one that the instrument has (10 MHz down to 1 Hz), returned. Default
   1 MHz. Unchanged, and returned, while streaming or for a value that is not a positive number. */
VORLIX_HW_API double vorlix_hw_oscilloscope_set_sample_frequency(uint32_t handle, double frequency);

/* Sets the record length in samples, from 1 to 4,194,304 (a request outside is brought to the
   nearest end), and returns the length in force. Default 5000. Unchanged while streaming. */
VORLIX_HW_API uint64_t vorlix_hw_oscilloscope_set_record_length(uint32_t handle, uint64_t length);

/* Sends a request with an input block and an output block to the instrument. The simulated
   HX730 accepts VORLIX_HW_REQUEST_SETUP with its 36-byte block (and no output) and returns true;
   its figures do not change the simulated signal. Any other request returns false. */
VORLIX_HW_API uint8_t vorlix_hw_object_io(uint32_t handle, uint32_t request, const void* input,
                                          uint32_t input_size, void* output, uint32_t output_size);

/* Starts streaming and returns true when it runs (also when it already ran). Records are taken
   back to back in real time: a record of n samples is ready n / frequency seconds after the one
   before. Each ready record waits in a queue of 8 and is announced by event 2; when a record is
   ready while the queue is full it is lost, event 3 reports it and streaming stops. */
VORLIX_HW_API uint8_t vorlix_hw_oscilloscope_start(uint32_t handle);

/* Takes the oldest waiting record off the queue and copies its samples first .. first + count - 1
   (as far as the record reaches) of channel 0 into buffers[0]. Returns the number of signed
   16-bit samples written: the record length when it was read whole; 0 when no record waits, or
   channel_count is not 1, or buffers or buffers[0] is NULL (then no record is taken).
   Bit 0 of every sample is clear except in one marker sample per record that is long enough
   (a little before a positive peak and at least 1.25 periods from both ends); the line is loaded
   for the half-wave that holds it, so its peak drops by 220 / (220 + impedance). */
VORLIX_HW_API uint64_t vorlix_hw_oscilloscope_get_data_raw(uint32_t handle, void** buffers,
                                                           uint16_t channel_count, uint64_t first,
                                                           uint64_t count);

/* Channel 0: full-scale range 400 V; raw values -32768 .. 32767 with 0 V at 0; the range maximum
   is reachable, so one raw step is 400 / 32768 V. */
VORLIX_HW_API double vorlix_hw_oscilloscope_channel_get_range(uint32_t handle, uint16_t channel);
VORLIX_HW_API uint8_t vorlix_hw_oscilloscope_channel_get_data_raw_value_range(
    uint32_t handle, uint16_t channel, int64_t* minimum, int64_t* zero, int64_t* maximum);
VORLIX_HW_API uint8_t vorlix_hw_oscilloscope_channel_is_range_max_reachable(uint32_t handle,
                                                                            uint16_t channel);

#ifdef __cplusplus
}
#endif

#endif
