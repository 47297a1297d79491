/*
 * Keeps a mutex-guarded history of the latest recorded calls, plus a per-operation count that is
 * never trimmed. Record writes both; Count, Size and Entry read them; Calls hands out the one
 * shared log.
 */
#include "CallLog.h"

#include <algorithm>
#include <cstring>

namespace vorlix::hw {

void CallLog::Record(const char* operation, std::initializer_list<uint64_t> args, double real,
                     const void* data, uint32_t dataSize) {
  vorlix_hw_test_call call{};
  call.operation = operation;
  // Arguments beyond the size of call.args are dropped; when there are fewer, the remaining slots
  // stay zero from the value-initialisation above.
  std::copy_n(args.begin(), std::min<size_t>(args.size(), std::size(call.args)), call.args);
  call.real = real;
  if (data != nullptr) {
    // The data is cut to the entry's fixed buffer, and data_size tells how many bytes were kept.
    call.data_size = std::min<uint32_t>(dataSize, sizeof call.data);
    std::memcpy(call.data, data, call.data_size);
  }
  const std::lock_guard lock(mutex_);
  // Once kKept entries are held, the oldest is dropped, so the index of an entry passed to Entry
  // moves down by one.
  if (calls_.size() == kKept) calls_.pop_front();
  calls_.push_back(call);
  auto it = counts_.find(operation);
  if (it == counts_.end()) it = counts_.emplace(operation, 0).first;
  ++it->second;
}

uint64_t CallLog::Count(std::string_view operation) const {
  const std::lock_guard lock(mutex_);
  const auto it = counts_.find(operation);
  return it == counts_.end() ? 0 : it->second;
}

uint32_t CallLog::Size() const {
  const std::lock_guard lock(mutex_);
  return static_cast<uint32_t>(calls_.size());
}

bool CallLog::Entry(uint32_t i, vorlix_hw_test_call* call) const {
  const std::lock_guard lock(mutex_);
  if (i >= calls_.size()) return false;
  *call = calls_[i];
  return true;
}

void CallLog::Clear() {
  const std::lock_guard lock(mutex_);
  calls_.clear();
  counts_.clear();
}

CallLog& Calls() {
  static CallLog log;
  return log;
}

}  // namespace vorlix::hw
