/*
 * C entry points that create and delete a discovery responder, which answers a marker datagram
 * with the given name text.
 */
#include "DiscoveryServer.h"
#include "ExportGuard.h"
#include "Handles.h"
#include "IoService.h"

#include <boost/asio/ip/address_v4.hpp>

#include <memory>
#include <string>

using vorlix::nw::DiscoveryServer;
using vorlix::nw::handOut;
using vorlix::nw::statusNullObject;
using vorlix::nw::statusOk;
using vorlix::nw::toObject;

extern "C" {

VORLIX_NW_API int32_t vorlix_nw_discovery_server_new(vorlix_nw_discovery_server** out, const char* name,
                                                     uint16_t port) {
    return handOut(out, [&]() -> std::unique_ptr<DiscoveryServer> {
        // A null name gives no object to handOut.
        if (name == nullptr)
            return nullptr;
        std::string replyText(name);
        // Runs before the responder is made, which needs the event loop; the responder listens on
        // every IPv4 address at the given port.
        vorlix::nw::requireIoService();
        return std::make_unique<DiscoveryServer>(std::move(replyText), boost::asio::ip::address_v4::any(), port);
    });
}

VORLIX_NW_API int32_t vorlix_nw_discovery_server_delete(vorlix_nw_discovery_server* server) {
    // A null handle gives statusNullObject here, where the connection entry points give
    // statusNullArgument.
    if (server == nullptr)
        return statusNullObject;
    delete toObject(server);
    return statusOk;
}
}
