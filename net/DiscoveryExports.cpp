#include "DiscoveryServer.h"
#include "ExportGuard.h"
#include "Handles.h"
#include "IoService.h"

#include <boost/asio/ip/address_v4.hpp>

#include <memory>
#include <string>

using vorlix::nw::DiscoveryServer;
using vorlix::nw::exportGuard;
using vorlix::nw::statusFailed;
using vorlix::nw::statusNullArgument;
using vorlix::nw::statusNullObject;
using vorlix::nw::statusOk;
using vorlix::nw::toHandle;
using vorlix::nw::toObject;

extern "C" {

VORLIX_NW_API int32_t vorlix_nw_discovery_server_new(vorlix_nw_discovery_server** out, const char* name,
                                                     uint16_t port) {
    if (out == nullptr)
        return statusNullArgument;
    return exportGuard([&] {
        if (name == nullptr)
            return statusFailed;
        std::string replyText(name);
        vorlix::nw::requireIoService();
        auto server = std::make_unique<DiscoveryServer>(std::move(replyText), boost::asio::ip::address_v4::any(), port);
        *out = toHandle(server.release());
        return statusOk;
    });
}

VORLIX_NW_API int32_t vorlix_nw_discovery_server_delete(vorlix_nw_discovery_server* server) {
    if (server == nullptr)
        return statusNullObject;
    delete toObject(server);
    return statusOk;
}

}
