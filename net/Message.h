// A network message: one heap block holding the 16-byte wire header followed by the data bytes,
// so that it is written with one write and received straight into place.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vorlix::nw {

enum class MessageType : std::uint8_t { Request = 1, Response = 2, Event = 3 };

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
inline constexpr std::uint32_t maxDataSize = 0x10000000;

inline constexpr std::uint8_t errorFlag = 0x01;
inline constexpr int priorityShift = 4;
inline constexpr std::uint8_t priorityMask = 0x30;
inline constexpr int typeShift = 6;
inline constexpr int defaultPriority = 1;

// Library-wide source of request ids; the first request of the process gets 1.
extern std::atomic<std::uint32_t> requestIdCounter;
std::uint32_t nextRequestId();

class Message {
public:
    // Throws std::runtime_error("Message to large") for a data size above maxDataSize, before
    // allocating. Without data the data bytes are left uninitialised for the caller to fill.
    Message(MessageType type, std::uint32_t requestId, std::uint32_t command, std::uint16_t errorCode,
            std::uint32_t dataSize, const void* data);
    // From a received header: the 16 bytes are kept exactly as they came; the data is read
    // into data() afterwards.
    explicit Message(const MessageHeader& header);
    Message(const Message& other);
    Message& operator=(const Message&) = delete;
    ~Message() = default;

    std::uint32_t command() const;
    std::uint32_t requestId() const;
    int type() const;
    int priority() const;
    void setPriority(int priority);
    bool isError() const;
    std::uint16_t errorCode() const;
    std::uint32_t dataSize() const;

    std::uint8_t* data() { return block_.get() + headerSize; }
    const std::uint8_t* data() const { return block_.get() + headerSize; }
    // The bytes to send: header followed by data, size() bytes long.
    const std::uint8_t* header() const { return block_.get(); }
    std::size_t size() const { return headerSize + dataSize(); }

private:
    std::uint8_t flags() const { return block_[4]; }

    std::unique_ptr<std::uint8_t[]> block_;
};

std::unique_ptr<Message> newRequest(std::uint32_t command, std::uint32_t dataSize, const void* data);
std::unique_ptr<Message> newResponse(std::uint32_t requestId, std::uint32_t command, std::uint32_t dataSize,
                                     const void* data);
std::unique_ptr<Message> newErrorResponse(std::uint32_t requestId, std::uint32_t command,
                                          std::uint16_t errorCode, std::uint32_t dataSize, const void* data);
std::unique_ptr<Message> newEvent(std::uint32_t command, std::uint32_t dataSize, const void* data);

}  // namespace vorlix::nw
