#include "ExportGuard.h"
#include "Handles.h"
#include "IoService.h"
#include "Server.h"

#include <memory>
#include <string>

using vorlix::nw::exportGuard;
using vorlix::nw::Server;
using vorlix::nw::toHandle;
using vorlix::nw::toObject;
using vorlix::nw::statusFailed;
using vorlix::nw::statusNullArgument;
using vorlix::nw::statusNullObject;
using vorlix::nw::statusOk;

extern "C" {

VORLIX_NW_API int32_t vorlix_nw_server_new_ipv4(vorlix_nw_server** out, const char* name, const char* address,
                                                uint16_t port) {
    if (out == nullptr)
        return statusNullArgument;
    return exportGuard([&] {
        if (address == nullptr || name == nullptr)
            return statusFailed;
        const auto listenAddress = vorlix::nw::serverAddress(address);
        std::string serverName(name);
        vorlix::nw::requireIoService();
        auto server = std::make_unique<Server>(std::move(serverName), listenAddress, port);
        *out = toHandle(server.release());
        return statusOk;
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
    delete toObject(server);
    return statusOk;
}

}
