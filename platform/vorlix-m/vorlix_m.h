/* libvorlix-m: vector math on sample buffers.

   Every operation makes one pass over its buffer with SIMD instructions (the best set that the
   processor offers is chosen at run time) and allocates nothing, except the edge search, which
   allocates its small state cell once, on its first use.

   Buffers are passed by the address of their first sample; n and count are sample counts. A null
   output pointer makes a call do nothing; a null buffer is allowed only with a count of 0.
   All functions may be called from any thread, but one edge-search state must not be used by two
   threads at the same time. Valid C99 and C++. */
#ifndef VORLIX_M_H
#define VORLIX_M_H

#include <stdint.h>

#if defined(VORLIX_M_BUILDING)
#define VORLIX_M_API __attribute__((visibility("default")))
#else
#define VORLIX_M_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Makes the library ready; call it once before the other functions (it may be called again after
   vorlix_m_fini). */
VORLIX_M_API void vorlix_m_init(void);

/* Releases every edge-search state that the library has handed out since it was loaded or last
   finalised. The caller's state cells then hold dangling pointers: set them to NULL before using
   them again. */
VORLIX_M_API void vorlix_m_fini(void);

/* Searches data[*index .. n) for the first sample whose bits under mask equal those of value
   ((data[i] & mask) == (value & mask)) and sets *index to its position; when no sample matches,
   *index becomes n (a start at or past n is left as it is). */
VORLIX_M_API void vorlix_m_bit_mask_test_u16(const uint16_t* data, uint32_t n, uint16_t mask,
                                             uint16_t value, uint32_t* index);

/* destination[i] = (source[i] & ~mask) | (value & mask) for i in [0, n): the bits under mask are
   set to those of value, the others kept. destination may be source itself (in place) but must
   not overlap it otherwise. */
VORLIX_M_API void vorlix_m_bit_mask_set_u16(const uint16_t* source, uint16_t* destination,
                                            uint32_t n, uint16_t mask, uint16_t value);

/* destination[i] = source[i] * scale + offset for i in [0, n), evaluated in single precision
   (scale and offset are rounded to single first). */
VORLIX_M_API void vorlix_m_convert_i16f32(const int16_t* source, float* destination, uint32_t n,
                                          double scale, double offset);

/* Rising-edge search with hysteresis over a stream of samples that arrives in records.

   The rule: a sample at or below low arms the search; while armed, the first later sample at or
   above high is a rising edge, and it disarms the search. (So a sample is never both: with
   low >= high the samples that lie at or below low and at or above high arm and fire in turn.)

   *state is the search's state cell: NULL at first, allocated by this call on first use and kept
   by the caller between calls and records (released by vorlix_m_fini). It carries the armed flag
   from one call and one record to the next, and the position of the edge returned last.

   Each call searches data[0 .. n) of the current record and sets *position to the next rising edge,
   or to n when the record holds no further edge; the search starts at *position, except that it
   starts just after the edge returned last when *position still holds that edge. So:
     - a record is searched by passing 0 with its first call and, after each edge, the position
       that the call returned, until a call returns n;
     - after a call returned n, the next call starts a new record: 0 searches from its first sample,
       so an edge at sample 0 (armed in the previous record) is found;
     - every call returns an edge later than the one before it in the same record, or n.
   Samples before the start position are not examined. A null state address gives n. */
VORLIX_M_API void vorlix_m_trigger_edge_rising_i16(const int16_t* data, uint32_t n, int16_t low,
                                                   int16_t high, uint32_t* position, void** state);

/* Adds data[0]^2 + ... + data[count - 1]^2 to *sum (the squares are summed in blocks in single
   precision, the blocks in double), so a sum over several buffers is made by several calls. */
VORLIX_M_API void vorlix_m_square_sum_f32(const float* data, uint32_t count, double* sum);

/* Searches data[*index .. end) for its largest sample. When that sample is greater than *maximum
   (the seed), *index becomes the position of its first occurrence and *maximum its value;
   otherwise (an empty range, or no sample above the seed) both are left as they are. data is the
   record from its first sample. NaN samples are never chosen. */
VORLIX_M_API void vorlix_m_index_max_f32(const float* data, uint32_t end, uint32_t* index,
                                         float* maximum);

/* Adds data[0] + ... + data[count - 1] to *sum (summed like the squares above; the result is
   rounded to single once). */
VORLIX_M_API void vorlix_m_sum_f32(const float* data, uint32_t count, float* sum);

#ifdef __cplusplus
}
#endif

#endif
