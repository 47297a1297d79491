/*
 * Exposes the server to C callers: creation runs inside handOut, which receives the new server or
 * null, while setting the callback and starting run their work inside exportGuard, and deletion
 * destroys the object directly. A null server handle gets statusNullObject before anything else
 * runs.
 */
#include "ExportGuard.h"
#include "Handles.h"
#include "IoService.h"
#include "Server.h"

#include <memory>
#include <string>

using vorlix::nw::exportGuard;
using vorlix::nw::handOut;
using vorlix::nw::Server;
using vorlix::nw::statusNullObject;
using vorlix::nw::statusOk;
using vorlix::nw::toObject;

extern "C" {

VORLIX_NW_API int32_t vorlix_nw_server_new_ipv4(vorlix_nw_server** out, const char* name, const char* address,
                                                uint16_t port) {
    return handOut(out, [&]() -> std::unique_ptr<Server> {
        if (address == nullptr || name == nullptr)
            return nullptr;
        const auto listenAddress = vorlix::nw::serverAddress(address);
        std::string serverName(name);
        // The address is parsed and the name copied before the library check, so a bad address is
        // reported even when the library is not started.
        vorlix::nw::requireIoService();
        return std::make_unique<Server>(std::move(serverName), listenAddress, port);
    });
}

VORLIX_NW_API int32_t vorlix_nw_server_set_new_connection_callback(vorlix_nw_server* server,
                                                                   vorlix_nw_new_connection_callback callback,
                                                                   void* data) {
    if (server == nullptr)
        return statusNullObject;
    return exportGuard([&] {
        toObject(server)->setNewConnectionCallback(callback, data);
        return statusOk;
    });
}

VORLIX_NW_API int32_t vorlix_nw_server_start(vorlix_nw_server* server) {
    if (server == nullptr)
        return statusNullObject;
    return exportGuard([&] {
        toObject(server)->start();
        return statusOk;
    });
}

VORLIX_NW_API int32_t vorlix_nw_server_delete(vorlix_nw_server* server) {
    if (server == nullptr)
        return statusNullObject;
    // ~Server closes the listening socket and may wait for a new-connection callback that is
    // running on another thread.
    delete toObject(server);
    return statusOk;
}
}
