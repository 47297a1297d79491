// A network message: one heap block holding the 16-byte wire header followed by the data bytes,
// so that it is written with one write and received straight into place.
#pragma once

#include "vorlix_nw.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vorlix::nw {

enum class MessageType : std::uint8_t {
    Request = VORLIX_NW_TYPE_REQUEST,
    Response = VORLIX_NW_TYPE_RESPONSE,
    Event = VORLIX_NW_TYPE_EVENT
};

// The header as it lies on the wire and at the start of every block (little-endian, no padding).
struct MessageHeader {
    std::uint32_t command;
    std::uint8_t flags;
    std::uint8_t reserved;
    std::uint16_t errorCode;
    std::uint32_t requestId;
    std::uint32_t dataSize;
};
static_assert(sizeof(MessageHeader) == 16);

inline constexpr std::size_t headerSize = sizeof(MessageHeader);
inline constexpr std::uint32_t maxDataSize = VORLIX_NW_MAX_DATA_SIZE;

inline constexpr std::uint8_t errorFlag = 0x01;
inline constexpr int priorityShift = 4;
inline constexpr std::uint8_t priorityMask = 0x30;
inline constexpr int typeShift = 6;
inline constexpr int defaultPriority = VORLIX_NW_PRIORITY_NORMAL;

// Data room that a message being received gets before any of its data has come. The room then
// grows with what arrives (at most doubling what is there), so a header alone, whatever size it
// claims, commits no more than this.
inline constexpr std::size_t receiveDataRoom = 64 * 1024;

// Message blocks and their cache. Freed blocks from minCachedBlock to maxCachedBlock bytes are
// kept for reuse, at most cachedBlockLimit of them and cachedBytesLimit bytes in all; the oldest
// go first when a new one does not fit. Large messages then reuse blocks whose pages are already
// there instead of faulting in fresh zeroed pages for each message: the limits let a stream of
// 64 MiB messages keep the blocks of both its ends. Blocks are kept only while the library is
// started; freed at any other time, they go back to the system. Thread-safe; a block is in the
// cache or with one message, never both.
inline constexpr std::size_t minCachedBlock = 32 * 1024;
inline constexpr std::size_t maxCachedBlock = 128 * 1024 * 1024;
inline constexpr std::size_t cachedBlockLimit = 32;
inline constexpr std::size_t cachedBytesLimit = 256 * 1024 * 1024;

struct MessageBlockUse {
    std::size_t liveBlocks;    // held by messages
    std::size_t liveBytes;     // their capacity
    std::size_t cachedBlocks;  // kept for reuse
    std::size_t cachedBytes;
};
MessageBlockUse messageBlockUse();
// Frees every cached block.
void releaseCachedMessageBlocks();
// On when the library starts; off when it stops, which frees every cached block.
void setMessageBlockCaching(bool enabled);

// Library-wide source of request ids; the first request of the process gets 1.
extern std::atomic<std::uint32_t> requestIdCounter;
std::uint32_t nextRequestId();

class Message {
public:
    // Throws std::runtime_error("Message too large") for a data size above maxDataSize, before
    // allocating. Without data the data bytes are left uninitialised for the caller to fill.
    Message(MessageType type, std::uint32_t requestId, std::uint32_t command, std::uint16_t errorCode,
            std::uint32_t dataSize, const void* data);
    Message(const Message& other);
    Message& operator=(const Message&) = delete;
    ~Message();

    // From a received header, for the reader: the 16 bytes are kept exactly as they came, and
    // the block holds room for dataRoom() data bytes, which is less than dataSize() until
    // growDataRoom has made room for the rest. The room is about receiveDataRoom at first,
    // whether the block is new or cached. The same refusal as the constructor from fields.
    static std::unique_ptr<Message> forReceiving(const MessageHeader& header);
    std::size_t dataRoom() const;
    // Once the room is full of data that came: more room, about twice as much (from the cache
    // when it has a block of that size), at most dataSize(); the data that is there is kept.
    // Throws std::bad_alloc, keeping the block.
    void growDataRoom();

    std::uint32_t command() const;
    std::uint32_t requestId() const;
    int type() const;
    int priority() const;
    void setPriority(int priority);
    bool isError() const;
    std::uint16_t errorCode() const;
    std::uint32_t dataSize() const;

    std::uint8_t* data() { return block_ + headerSize; }
    const std::uint8_t* data() const { return block_ + headerSize; }
    // The bytes to send: header followed by data, size() bytes long.
    const std::uint8_t* header() const { return block_; }
    std::size_t size() const { return headerSize + dataSize(); }

private:
    struct PartialRoom {};
    Message(const MessageHeader& header, PartialRoom);

    std::uint8_t flags() const { return block_[offsetof(MessageHeader, flags)]; }

    // The block and the bytes it can hold, at least size() except while being received.
    std::uint8_t* block_;
    std::size_t capacity_;
};

std::unique_ptr<Message> newRequest(std::uint32_t command, std::uint32_t dataSize, const void* data);
std::unique_ptr<Message> newResponse(std::uint32_t requestId, std::uint32_t command, std::uint32_t dataSize,
                                     const void* data);
std::unique_ptr<Message> newErrorResponse(std::uint32_t requestId, std::uint32_t command, std::uint16_t errorCode,
                                          std::uint32_t dataSize, const void* data);
std::unique_ptr<Message> newEvent(std::uint32_t command, std::uint32_t dataSize, const void* data);

}  // namespace vorlix::nw
