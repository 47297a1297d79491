#include "vorlix_m.h"

#include <mutex>
#include <new>
#include <vector>

#include "Kernels.h"

namespace {

using namespace vorlix::m;

// What the edge search carries from one call and one record to the next.
struct TriggerState {
  bool armed = false;
  bool inRecord = false;  // the last call returned an edge, not the end of a record
  uint32_t lastEdge = 0;  // valid while inRecord
};

// Every state cell handed out, so vorlix_m_fini can release those that callers never free.
std::mutex statesMutex;
std::vector<TriggerState*> states;

TriggerState* NewTriggerState() {
  auto* state = new (std::nothrow) TriggerState;
  if (state == nullptr) return nullptr;
  try {
    const std::lock_guard lock(statesMutex);
    states.push_back(state);
  } catch (...) {
    delete state;
    return nullptr;
  }
  return state;
}

// Next rising edge at or after `from`, n when none; updates the armed flag on the way.
uint32_t FindRisingEdge(const int16_t* data, uint32_t from, uint32_t n, int16_t low, int16_t high,
                        TriggerState& state) {
  uint32_t i = from;
  if (!state.armed) {
    i = FindAtOrBelow(data, i, n, low);
    if (i >= n) return n;
    state.armed = true;
    ++i;  // the edge must come later than the sample that armed the search
  }
  const uint32_t edge = FindAtOrAbove(data, i, n, high);
  if (edge < n) state.armed = false;
  return edge;
}

}  // namespace

extern "C" {

// Nothing to prepare: each kernel picks its instruction set on its first call.
void vorlix_m_init(void) {}

void vorlix_m_fini(void) {
  std::vector<TriggerState*> released;
  {
    const std::lock_guard lock(statesMutex);
    released.swap(states);
  }
  for (TriggerState* state : released) delete state;
}

void vorlix_m_bit_mask_test_u16(const uint16_t* data, uint32_t n, uint16_t mask, uint16_t value,
                                uint32_t* index) {
  if (index == nullptr || *index >= n) return;
  *index = FindMasked(data, *index, n, mask, value);
}

void vorlix_m_bit_mask_set_u16(const uint16_t* source, uint16_t* destination, uint32_t n,
                               uint16_t mask, uint16_t value) {
  if (n == 0) return;
  SetMasked(source, destination, n, mask, value);
}

void vorlix_m_convert_i16f32(const int16_t* source, float* destination, uint32_t n, double scale,
                             double offset) {
  if (n == 0) return;
  ConvertI16F32(source, destination, n, static_cast<float>(scale), static_cast<float>(offset));
}

void vorlix_m_trigger_edge_rising_i16(const int16_t* data, uint32_t n, int16_t low, int16_t high,
                                      uint32_t* position, void** state) {
  if (position == nullptr) return;
  if (state == nullptr) {
    *position = n;
    return;
  }
  auto* trigger = static_cast<TriggerState*>(*state);
  if (trigger == nullptr) {
    trigger = NewTriggerState();
    if (trigger == nullptr) {  // out of memory: no state, so no edge can be told apart
      *position = n;
      return;
    }
    *state = trigger;
  }
  // The caller hands back the edge it was given; the search goes on after it.
  uint32_t from = *position;
  if (trigger->inRecord && from == trigger->lastEdge) ++from;
  const uint32_t edge = from < n ? FindRisingEdge(data, from, n, low, high, *trigger) : n;
  trigger->inRecord = edge < n;
  trigger->lastEdge = edge;
  *position = edge;
}

void vorlix_m_square_sum_f32(const float* data, uint32_t count, double* sum) {
  if (sum == nullptr || count == 0) return;
  *sum += SquareSum(data, count);
}

void vorlix_m_index_max_f32(const float* data, uint32_t end, uint32_t* index, float* maximum) {
  if (index == nullptr || maximum == nullptr || *index >= end) return;
  IndexMax(data, *index, end, *maximum, index, maximum);
}

void vorlix_m_sum_f32(const float* data, uint32_t count, float* sum) {
  if (sum == nullptr || count == 0) return;
  *sum = static_cast<float>(static_cast<double>(*sum) + Sum(data, count));
}

}  // extern "C"
