#include "Message.h"

#include <bit>
#include <cstring>
#include <stdexcept>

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

template <typename T>
void store(std::uint8_t* block, std::size_t offset, T value) {
    std::memcpy(block + offset, &value, sizeof value);
}

// Uninitialised on purpose: the data is either copied in or filled by the reader.
std::unique_ptr<std::uint8_t[]> allocateBlock(std::uint32_t dataSize) {
    if (dataSize > maxDataSize)
        throw std::runtime_error("Message to large");
    return std::make_unique_for_overwrite<std::uint8_t[]>(headerSize + dataSize);
}

}  // namespace

Message::Message(MessageType type, std::uint32_t requestId, std::uint32_t command, std::uint16_t errorCode,
                 std::uint32_t dataSize, const void* data)
    : block_(allocateBlock(dataSize)) {
    std::memset(block_.get() + 4, 0, headerSize - 4);
    store(block_.get(), 0, command);
    block_[4] = static_cast<std::uint8_t>((errorCode != 0 ? errorFlag : 0) | (defaultPriority << priorityShift) |
                                          (static_cast<unsigned>(type) << typeShift));
    if (errorCode != 0)
        store(block_.get(), 6, errorCode);
    store(block_.get(), 8, requestId);
    store(block_.get(), 12, dataSize);
    if (data != nullptr && dataSize != 0)
        std::memcpy(block_.get() + headerSize, data, dataSize);
}

Message::Message(const MessageHeader& header) : block_(allocateBlock(header.dataSize)) {
    std::memcpy(block_.get(), &header, headerSize);
}

Message::Message(const Message& other) : block_(std::make_unique_for_overwrite<std::uint8_t[]>(other.size())) {
    std::memcpy(block_.get(), other.block_.get(), other.size());
}

std::uint32_t Message::command() const { return load<std::uint32_t>(block_.get(), 0); }
std::uint32_t Message::requestId() const { return load<std::uint32_t>(block_.get(), 8); }
std::uint32_t Message::dataSize() const { return load<std::uint32_t>(block_.get(), 12); }
int Message::type() const { return flags() >> typeShift; }
int Message::priority() const { return (flags() & priorityMask) >> priorityShift; }
bool Message::isError() const { return (flags() & errorFlag) != 0; }

std::uint16_t Message::errorCode() const { return isError() ? load<std::uint16_t>(block_.get(), 6) : 0; }

void Message::setPriority(int priority) {
    const auto bits = static_cast<std::uint8_t>((static_cast<unsigned>(priority) & 3u) << priorityShift);
    block_[4] = static_cast<std::uint8_t>((flags() & ~priorityMask) | bits);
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

std::unique_ptr<Message> newErrorResponse(std::uint32_t requestId, std::uint32_t command,
                                          std::uint16_t errorCode, std::uint32_t dataSize, const void* data) {
    return std::make_unique<Message>(MessageType::Response, requestId, command, errorCode, dataSize, data);
}

std::unique_ptr<Message> newEvent(std::uint32_t command, std::uint32_t dataSize, const void* data) {
    return std::make_unique<Message>(MessageType::Event, 0, command, 0, dataSize, data);
}

}  // namespace vorlix::nw
