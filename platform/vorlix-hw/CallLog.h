// Which functions of the library were called, how often and with which arguments (read by tests
// through vorlix_hw_test.h).
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "vorlix_hw_test.h"

namespace vorlix::hw {

class CallLog {
 public:
  static constexpr size_t kKept = 4096;  // latest calls kept; the counts go on

  // `operation` must outlive the log (the exports pass __func__).
  void Record(const char* operation, std::initializer_list<uint64_t> args, double real = 0,
              const void* data = nullptr, uint32_t dataSize = 0);
  uint64_t Count(std::string_view operation) const;
  uint32_t Size() const;
  bool Entry(uint32_t i, vorlix_hw_test_call* call) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::deque<vorlix_hw_test_call> calls_;
  std::map<std::string, uint64_t, std::less<>> counts_;
};

CallLog& Calls();

}  // namespace vorlix::hw
