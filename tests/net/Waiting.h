// Waiting helpers shared by the network suites: they poll for an outcome instead of sleeping a
// fixed time, so a passing test returns as soon as what it waits for has happened.
#pragma once

#include <dirent.h>

#include <chrono>
#include <thread>

namespace nettest {

// Long enough for a loaded machine under a sanitizer; what comes returns at once.
inline constexpr std::chrono::milliseconds patience = std::chrono::seconds(10);

// For what must not wait for the library's closing time (10 s): well under it, and still long
// enough for a loaded machine under a sanitizer.
inline constexpr std::chrono::milliseconds promptly = std::chrono::seconds(3);

template <typename Predicate>
bool eventually(Predicate&& predicate, std::chrono::milliseconds limit = patience) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Open descriptors of this process, to show that a failed creation leaves none behind.
inline int openFileCount() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr)
            ++count;
        ::closedir(dir);
    }
    return count;
}

}  // namespace nettest
