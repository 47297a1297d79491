// The vector kernels behind the exported functions. Each is compiled once per instruction set and
// dispatched at run time to the best one the processor supports.
#pragma once

#include <cstdint>

namespace vorlix::m {

// First i in [from, n) with (data[i] & mask) == (value & mask); n when none.
uint32_t FindMasked(const uint16_t* data, uint32_t from, uint32_t n, uint16_t mask, uint16_t value);

// First i in [from, n) with data[i] <= level, or with data[i] >= level; n when none.
uint32_t FindAtOrBelow(const int16_t* data, uint32_t from, uint32_t n, int16_t level);
uint32_t FindAtOrAbove(const int16_t* data, uint32_t from, uint32_t n, int16_t level);

void SetMasked(const uint16_t* source, uint16_t* destination, uint32_t n, uint16_t mask,
               uint16_t value);

void ConvertI16F32(const int16_t* source, float* destination, uint32_t n, float scale,
                   float offset);

double Sum(const float* data, uint32_t count);
double SquareSum(const float* data, uint32_t count);

// Largest sample of data[start, end) above seed: true with its first index and value.
bool IndexMax(const float* data, uint32_t start, uint32_t end, float seed, uint32_t* index,
              float* maximum);

}  // namespace vorlix::m
