/*
 * C entry points for creating, copying, deleting, reading and changing messages through opaque
 * handles, each answering with a status code. Every handle is turned back into its Message with
 * toObject, and each constructor passes handOut a lambda that builds the message, leaving the
 * delivery of the handle and the status to handOut. The field readers share one template that
 * tests the message before the output pointer. A message made here or by copy is freed only by
 * vorlix_nw_message_delete.
 */
#include "ExportGuard.h"
#include "Handles.h"
#include "Message.h"

using vorlix::nw::handOut;
using vorlix::nw::Message;
using vorlix::nw::statusNullArgument;
using vorlix::nw::statusNullObject;
using vorlix::nw::statusOk;
using vorlix::nw::toObject;

namespace {

// Reads one value of a message into *out, after the null tests in their order.
template <typename T, typename Read>
std::int32_t read(const vorlix_nw_message* message, T* out, Read&& value) {
    // The message is tested first, so a call with both pointers null reports statusNullObject, not
    // statusNullArgument.
    if (message == nullptr)
        return statusNullObject;
    if (out == nullptr)
        return statusNullArgument;
    *out = value(*toObject(message));
    // Nothing is written to *out on either failure.
    return statusOk;
}

}  // namespace

extern "C" {

VORLIX_NW_API int32_t vorlix_nw_message_new_request(vorlix_nw_message** out, uint32_t command, uint32_t data_size,
                                                    const void* data) {
    return handOut(out, [&] { return vorlix::nw::newRequest(command, data_size, data); });
}

// The request_id ties the response to its request; PendingRequests::complete matches it against
// the waiting records.
VORLIX_NW_API int32_t vorlix_nw_message_new_response(vorlix_nw_message** out, uint32_t request_id, uint32_t command,
                                                     uint32_t data_size, const void* data) {
    return handOut(out, [&] { return vorlix::nw::newResponse(request_id, command, data_size, data); });
}

VORLIX_NW_API int32_t vorlix_nw_message_new_error_response(vorlix_nw_message** out, uint32_t request_id,
                                                           uint32_t command, uint16_t error_code, uint32_t data_size,
                                                           const void* data) {
    return handOut(out, [&] { return vorlix::nw::newErrorResponse(request_id, command, error_code, data_size, data); });
}

VORLIX_NW_API int32_t vorlix_nw_message_new_event(vorlix_nw_message** out, uint32_t command, uint32_t data_size,
                                                  const void* data) {
    return handOut(out, [&] { return vorlix::nw::newEvent(command, data_size, data); });
}

// The source is tested here, before handOut, so that a null source reports statusNullObject rather
// than anything handOut decides.
VORLIX_NW_API int32_t vorlix_nw_message_copy(const vorlix_nw_message* message, vorlix_nw_message** out) {
    if (message == nullptr)
        return statusNullObject;
    // Built with Message's copy constructor into a new object of its own, which the caller deletes
    // separately from the source.
    return handOut(out, [&] { return std::make_unique<Message>(*toObject(message)); });
}

VORLIX_NW_API int32_t vorlix_nw_message_delete(vorlix_nw_message* message) {
    // Unlike a plain delete of a null pointer, a null handle is reported as statusNullObject
    // rather than ignored.
    if (message == nullptr)
        return statusNullObject;
    // The handle must not be used after this, including by a second delete.
    delete toObject(message);
    return statusOk;
}

VORLIX_NW_API int32_t vorlix_nw_message_command(const vorlix_nw_message* message, uint32_t* out) {
    return read(message, out, [](const Message& m) { return m.command(); });
}

VORLIX_NW_API int32_t vorlix_nw_message_request_id(const vorlix_nw_message* message, uint32_t* out) {
    return read(message, out, [](const Message& m) { return m.requestId(); });
}

VORLIX_NW_API int32_t vorlix_nw_message_is_error(const vorlix_nw_message* message, uint8_t* out) {
    // The bool becomes exactly 1 or 0, so a C caller can compare the byte directly.
    return read(message, out, [](const Message& m) { return static_cast<uint8_t>(m.isError() ? 1 : 0); });
}

VORLIX_NW_API int32_t vorlix_nw_message_error_code(const vorlix_nw_message* message, uint16_t* out) {
    return read(message, out, [](const Message& m) { return m.errorCode(); });
}

VORLIX_NW_API int32_t vorlix_nw_message_get_type(const vorlix_nw_message* message, int32_t* out) {
    return read(message, out, [](const Message& m) { return static_cast<int32_t>(m.type()); });
}

VORLIX_NW_API int32_t vorlix_nw_message_get_priority(const vorlix_nw_message* message, int32_t* out) {
    return read(message, out, [](const Message& m) { return static_cast<int32_t>(m.priority()); });
}

// The value is passed on unchecked; SendQueue::queueIndex later puts any priority above
// VORLIX_NW_PRIORITY_LOW in the low queue.
VORLIX_NW_API int32_t vorlix_nw_message_set_priority(vorlix_nw_message* message, int32_t priority) {
    if (message == nullptr)
        return statusNullObject;
    toObject(message)->setPriority(priority);
    return statusOk;
}

// Takes a non-const handle, unlike the readers, because it hands out a writable pointer: *out gets
// whatever data() returns.
VORLIX_NW_API int32_t vorlix_nw_message_data(vorlix_nw_message* message, void** out) {
    if (message == nullptr)
        return statusNullObject;
    if (out == nullptr)
        return statusNullArgument;
    *out = toObject(message)->data();
    return statusOk;
}

// The data size alone; SendQueue counts it apart from size(), which includes the header.
VORLIX_NW_API int32_t vorlix_nw_message_data_size(const vorlix_nw_message* message, uint32_t* out) {
    return read(message, out, [](const Message& m) { return m.dataSize(); });
}
}
