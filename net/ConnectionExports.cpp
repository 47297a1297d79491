/*
 * C entry points for a connection handle. Each checks its pointer arguments first and returns
 * statusNullArgument without touching anything, then does the work inside exportGuard and returns
 * the status that comes out of it. toConnection reaches the Connection through the object behind
 * the handle. Send and send-and-wait take ownership of the message handle before the guarded call.
 */
#include "Connection.h"
#include "ExportGuard.h"
#include "Handles.h"

#include <vector>

using vorlix::nw::Connection;
using vorlix::nw::exportGuard;
using vorlix::nw::Message;
using vorlix::nw::statusNoResponse;
using vorlix::nw::statusNullArgument;
using vorlix::nw::statusOk;
using vorlix::nw::toHandle;
using vorlix::nw::toObject;

namespace {

// Does no null check of its own: every caller has already refused a null handle.
Connection& toConnection(vorlix_nw_connection* connection) { return *toObject(connection)->connection; }

}  // namespace

extern "C" {

VORLIX_NW_API int32_t vorlix_nw_connection_set_message_received_callback(vorlix_nw_connection* connection,
                                                                         vorlix_nw_message_received_callback callback,
                                                                         void* user_data) {
    if (connection == nullptr)
        return statusNullArgument;
    // A null callback is passed on as given, with its user data.
    return exportGuard([&] {
        toConnection(connection).setMessageReceivedCallback(callback, user_data);
        return statusOk;
    });
}

VORLIX_NW_API int32_t vorlix_nw_connection_set_connection_lost_callback(vorlix_nw_connection* connection,
                                                                        vorlix_nw_connection_lost_callback callback,
                                                                        void* user_data) {
    if (connection == nullptr)
        return statusNullArgument;
    return exportGuard([&] {
        toConnection(connection).setConnectionLostCallback(callback, user_data);
        return statusOk;
    });
}

VORLIX_NW_API int32_t vorlix_nw_connection_start(vorlix_nw_connection* connection) {
    if (connection == nullptr)
        return statusNullArgument;
    return exportGuard([&] { return toConnection(connection).start(); });
}

VORLIX_NW_API int32_t vorlix_nw_connection_stop(vorlix_nw_connection* connection) {
    if (connection == nullptr)
        return statusNullArgument;
    return exportGuard([&] { return toConnection(connection).stop(); });
}

VORLIX_NW_API int32_t vorlix_nw_connection_send_message(vorlix_nw_connection* connection, vorlix_nw_message* message) {
    if (connection == nullptr || message == nullptr)
        return statusNullArgument;
    // The message is the connection's from here on, also when queueing it fails (it is freed then).
    std::unique_ptr<const Message> owned(toObject(message));
    return exportGuard([&] {
        toConnection(connection).sendMessage(std::move(owned));
        return statusOk;
    });
}

VORLIX_NW_API int32_t vorlix_nw_connection_get_queue_status(vorlix_nw_connection* connection, uint32_t* message_count,
                                                            uint32_t* byte_count) {
    // At least one output must be given; an output left null is simply not written, so a caller
    // can ask for the message count alone.
    if (connection == nullptr || (message_count == nullptr && byte_count == nullptr))
        return statusNullArgument;
    return exportGuard([&] {
        const Connection& c = toConnection(connection);
        if (message_count != nullptr)
            *message_count = c.queuedMessages();
        if (byte_count != nullptr)
            *byte_count = c.queuedBytes();
        return statusOk;
    });
}

VORLIX_NW_API int32_t vorlix_nw_connection_remove_messages_from_queue(vorlix_nw_connection* connection,
                                                                      const uint32_t* commands, uint32_t count) {
    if (connection == nullptr || commands == nullptr)
        return statusNullArgument;
    return exportGuard([&] {
        // The ids are copied before the call, so the caller's array is not used after this
        // returns; a count of zero gives an empty list.
        toConnection(connection).removeCommands(std::vector<std::uint32_t>(commands, commands + count));
        return statusOk;
    });
}

VORLIX_NW_API int32_t vorlix_nw_connection_delete(vorlix_nw_connection* connection) {
    if (connection == nullptr)
        return statusNullArgument;
    // Releases only the handle's reference: pending operations keep the connection alive.
    exportGuard([&] {
        toConnection(connection).handleDeleted();
        return statusOk;
    });
    // Freed whatever the guarded call reported, so the handle is gone once this returns and must
    // not be used again.
    delete toObject(connection);
    return statusOk;
}

VORLIX_NW_API int32_t vorlix_nw_connection_send_message_and_wait_for_response(vorlix_nw_connection* connection,
                                                                              vorlix_nw_message* request,
                                                                              vorlix_nw_message** response,
                                                                              double timeout) {
    if (connection == nullptr || request == nullptr || response == nullptr)
        return statusNullArgument;
    // Owned from here on, as in send_message, so the request is the library's even when the call
    // fails.
    std::unique_ptr<Message> owned(toObject(request));
    return exportGuard([&] {
        std::unique_ptr<Message> answer =
            toConnection(connection).sendMessageAndWaitForResponse(std::move(owned), timeout);
        // Checked before release, which empties answer; *response is written in both cases, and
        // statusNoResponse tells the caller that no answer came.
        const bool answered = answer != nullptr;
        *response = toHandle(answer.release());
        return answered ? statusOk : statusNoResponse;
    });
}
}
