#include "Message.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace vorlix::nw {

static_assert(std::endian::native == std::endian::little,
              "the wire header is little-endian and is copied as it lies in memory");

std::atomic<std::uint32_t> requestIdCounter{0};

std::uint32_t nextRequestId() { return requestIdCounter.fetch_add(1) + 1; }

namespace {

template <typename T>
T load(const std::uint8_t* block, std::size_t offset) {
    T value;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}

// ---- Blocks --------------------------------------------------------------------------------

struct Block {
    std::uint8_t* bytes;
    std::size_t capacity;
};

constexpr std::size_t pageSize = 4096;

// Cacheable sizes are rounded up to whole pages, so that messages of about the same size share blocks.
std::size_t capacityFor(std::size_t size) {
    return size >= minCachedBlock ? (size + pageSize - 1) / pageSize * pageSize : size;
}

// give relies on it: a block that may be kept always fits once the older ones are dropped.
static_assert(maxCachedBlock <= cachedBytesLimit && cachedBlockLimit > 0);

bool cacheable(std::size_t capacity) { return capacity >= minCachedBlock && capacity <= maxCachedBlock; }

std::atomic<std::size_t> liveBlocks{0};
std::atomic<std::size_t> liveBytes{0};

void countLive(std::size_t capacity) {
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    liveBytes.fetch_add(capacity, std::memory_order_relaxed);
}

void uncountLive(std::size_t capacity) {
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    liveBytes.fetch_sub(capacity, std::memory_order_relaxed);
}

class BlockCache {
public:
    BlockCache() { blocks_.reserve(cachedBlockLimit); }

    // The smallest cached block that holds size bytes and is at most a quarter larger, of those
    // the one freed last (its bytes are the likeliest still in the processor's caches); bytes is
    // null when there is none.
    Block take(std::size_t size) {
        if (!cacheable(capacityFor(size)))
            return {nullptr, 0};
        std::lock_guard lock(mutex_);
        auto best = blocks_.end();
        for (auto it = blocks_.begin(); it != blocks_.end(); ++it)
            if (it->capacity >= size && it->capacity <= size + size / 4 &&
                (best == blocks_.end() || it->capacity <= best->capacity))
                best = it;
        if (best == blocks_.end())
            return {nullptr, 0};
        const Block block = *best;
        blocks_.erase(best);
        bytes_ -= block.capacity;
        return block;
    }

    // Keeps the block for reuse, dropping the oldest ones it does not fit beside, or frees it.
    // Never allocates, so freeing a message cannot fail.
    void give(Block block) {
        if (!cacheable(block.capacity)) {
            std::free(block.bytes);
            return;
        }
        std::array<std::uint8_t*, cachedBlockLimit> dropped{};
        std::size_t droppedCount = 0;
        {
            std::unique_lock lock(mutex_);
            if (!enabled_) {
                lock.unlock();
                std::free(block.bytes);
                return;
            }
            std::size_t oldest = 0;
            while (blocks_.size() - oldest == cachedBlockLimit || bytes_ + block.capacity > cachedBytesLimit) {
                dropped[droppedCount++] = blocks_[oldest].bytes;
                bytes_ -= blocks_[oldest].capacity;
                ++oldest;
            }
            blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(oldest));
            blocks_.push_back(block);
            bytes_ += block.capacity;
        }
        // Unmapping a large block is slow; no lock is held for it.
        for (std::size_t i = 0; i < droppedCount; ++i)
            std::free(dropped[i]);
    }

    // Off, it also frees every cached block.
    void setEnabled(bool enabled) {
        {
            std::lock_guard lock(mutex_);
            enabled_ = enabled;
        }
        if (!enabled)
            clear();
    }

    void clear() {
        std::vector<Block> all;
        all.reserve(cachedBlockLimit);
        {
            std::lock_guard lock(mutex_);
            all.swap(blocks_);
            blocks_.reserve(cachedBlockLimit);
            bytes_ = 0;
        }
        for (const Block& block : all)
            std::free(block.bytes);
    }

    void addUse(MessageBlockUse& use) {
        std::lock_guard lock(mutex_);
        use.cachedBlocks = blocks_.size();
        use.cachedBytes = bytes_;
    }

private:
    std::mutex mutex_;
    std::vector<Block> blocks_;  // oldest first
    std::size_t bytes_ = 0;
    bool enabled_ = false;
};

// Never destroyed: messages may be freed during static destruction.
BlockCache& cache() {
    static BlockCache* const instance = new BlockCache;
    return *instance;
}

// Uninitialised on purpose: the data is either copied in or filled by the reader. A cached block
// holds an earlier message's bytes.
Block allocateBlock(std::size_t size) {
    Block block = cache().take(size);
    if (block.bytes == nullptr) {
        block.capacity = capacityFor(size);
        block.bytes = static_cast<std::uint8_t*>(std::malloc(block.capacity));
        if (block.bytes == nullptr)
            throw std::bad_alloc();
    }
    countLive(block.capacity);
    return block;
}

void releaseBlock(Block block) {
    if (block.bytes == nullptr)
        return;
    uncountLive(block.capacity);
    cache().give(block);
}

std::size_t checkedSize(std::uint32_t dataSize) {
    if (dataSize > maxDataSize)
        throw std::runtime_error("Message too large");
    return headerSize + dataSize;
}

}  // namespace

MessageBlockUse messageBlockUse() {
    MessageBlockUse use{liveBlocks.load(std::memory_order_relaxed), liveBytes.load(std::memory_order_relaxed), 0, 0};
    cache().addUse(use);
    return use;
}

void releaseCachedMessageBlocks() { cache().clear(); }

void setMessageBlockCaching(bool enabled) { cache().setEnabled(enabled); }

// ---- Messages ------------------------------------------------------------------------------

Message::Message(MessageType type, std::uint32_t requestId, std::uint32_t command, std::uint16_t errorCode,
                 std::uint32_t dataSize, const void* data) {
    const Block block = allocateBlock(checkedSize(dataSize));
    block_ = block.bytes;
    capacity_ = block.capacity;
    const MessageHeader header{
        .command = command,
        .flags = static_cast<std::uint8_t>((errorCode != 0 ? errorFlag : 0) | (defaultPriority << priorityShift) |
                                           (static_cast<unsigned>(type) << typeShift)),
        .reserved = 0,
        .errorCode = errorCode,
        .requestId = requestId,
        .dataSize = dataSize,
    };
    std::memcpy(block_, &header, headerSize);
    if (data != nullptr && dataSize != 0)
        std::memcpy(block_ + headerSize, data, dataSize);
}

Message::Message(const MessageHeader& header, PartialRoom) {
    // Not the whole message from the cache either: a cached block is memory that the next free
    // would have kept anyway, so a header that took one would pin it for as long as its peer
    // waits, and the cache would refill behind it.
    const Block block = allocateBlock(std::min(checkedSize(header.dataSize), headerSize + receiveDataRoom));
    block_ = block.bytes;
    capacity_ = block.capacity;
    std::memcpy(block_, &header, headerSize);
}

Message::Message(const Message& other) {
    const Block block = allocateBlock(other.size());
    block_ = block.bytes;
    capacity_ = block.capacity;
    std::memcpy(block_, other.block_, other.size());
}

Message::~Message() { releaseBlock({block_, capacity_}); }

std::unique_ptr<Message> Message::forReceiving(const MessageHeader& header) {
    return std::unique_ptr<Message>(new Message(header, PartialRoom{}));
}

std::size_t Message::dataRoom() const { return std::min<std::size_t>(capacity_ - headerSize, dataSize()); }

void Message::growDataRoom() {
    const std::size_t size = this->size();
    const std::size_t room = dataRoom();
    if (room >= dataSize())
        return;
    // Twice what has come, from the cache too: a cached block commits nothing new, but one that
    // held the whole message at once would be pinned by a peer that stops sending.
    const std::size_t wanted = std::min(size, headerSize + 2 * room);
    Block block = cache().take(wanted);
    if (block.bytes != nullptr) {
        countLive(block.capacity);
        std::memcpy(block.bytes, block_, headerSize + room);
        releaseBlock({block_, capacity_});
        block_ = block.bytes;
        capacity_ = block.capacity;
        return;
    }
    // Large blocks are moved by remapping their pages, not by copying.
    const std::size_t capacity = capacityFor(wanted);
    auto* grown = static_cast<std::uint8_t*>(std::realloc(block_, capacity));
    if (grown == nullptr)
        throw std::bad_alloc();
    liveBytes.fetch_add(capacity - capacity_, std::memory_order_relaxed);
    block_ = grown;
    capacity_ = capacity;
}

std::uint32_t Message::command() const { return load<std::uint32_t>(block_, offsetof(MessageHeader, command)); }
std::uint32_t Message::requestId() const { return load<std::uint32_t>(block_, offsetof(MessageHeader, requestId)); }
std::uint32_t Message::dataSize() const { return load<std::uint32_t>(block_, offsetof(MessageHeader, dataSize)); }
int Message::type() const { return flags() >> typeShift; }
int Message::priority() const { return (flags() & priorityMask) >> priorityShift; }
bool Message::isError() const { return (flags() & errorFlag) != 0; }

std::uint16_t Message::errorCode() const {
    return isError() ? load<std::uint16_t>(block_, offsetof(MessageHeader, errorCode)) : 0;
}

void Message::setPriority(int priority) {
    const auto bits = static_cast<std::uint8_t>((static_cast<unsigned>(priority) & 3u) << priorityShift);
    block_[offsetof(MessageHeader, flags)] = static_cast<std::uint8_t>((flags() & ~priorityMask) | bits);
}

std::unique_ptr<Message> newRequest(std::uint32_t command, std::uint32_t dataSize, const void* data) {
    // The id is drawn first, so a request refused for its size still uses one up.
    const std::uint32_t id = nextRequestId();
    return std::make_unique<Message>(MessageType::Request, id, command, 0, dataSize, data);
}

std::unique_ptr<Message> newResponse(std::uint32_t requestId, std::uint32_t command, std::uint32_t dataSize,
                                     const void* data) {
    return std::make_unique<Message>(MessageType::Response, requestId, command, 0, dataSize, data);
}

std::unique_ptr<Message> newErrorResponse(std::uint32_t requestId, std::uint32_t command, std::uint16_t errorCode,
                                          std::uint32_t dataSize, const void* data) {
    return std::make_unique<Message>(MessageType::Response, requestId, command, errorCode, dataSize, data);
}

std::unique_ptr<Message> newEvent(std::uint32_t command, std::uint32_t dataSize, const void* data) {
    return std::make_unique<Message>(MessageType::Event, 0, command, 0, dataSize, data);
}

}  // namespace vorlix::nw
