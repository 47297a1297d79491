#include "CallbackWaits.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace vorlix::nw {

namespace {

std::mutex waitsMutex;
// Changed only under waitsMutex; read without it to spare released() the lock while nobody waits.
std::atomic<std::size_t> waitCount{0};

std::unordered_map<std::thread::id, std::thread::id>& waitsFor() {
    // Never destroyed, so an object deleted during the program's exit still finds it.
    static auto* waits = new std::unordered_map<std::thread::id, std::thread::id>;
    return *waits;
}

}  // namespace

bool CallbackWaits::begin(std::thread::id running) {
    const auto self = std::this_thread::get_id();
    std::lock_guard lock(waitsMutex);
    auto& waits = waitsFor();
    for (auto thread = running;;) {
        if (thread == self)
            return false;
        const auto next = waits.find(thread);
        if (next == waits.end())
            break;
        thread = next->second;
    }
    waits[self] = running;
    waitCount = waits.size();
    return true;
}

void CallbackWaits::end() noexcept {
    std::lock_guard lock(waitsMutex);
    auto& waits = waitsFor();
    waits.erase(std::this_thread::get_id());
    waitCount = waits.size();
}

void CallbackWaits::released() noexcept {
    // A wait for this thread's callback began under a lock that this thread holds now, so the
    // load sees it.
    if (waitCount.load() == 0)
        return;
    const auto self = std::this_thread::get_id();
    std::lock_guard lock(waitsMutex);
    auto& waits = waitsFor();
    std::erase_if(waits, [self](const auto& wait) { return wait.second == self; });
    waitCount = waits.size();
}

}  // namespace vorlix::nw
