#include "ClientConnection.h"
#include "ExportGuard.h"

using vorlix::nw::ConnectionHandle;
using vorlix::nw::handOut;

extern "C" {

VORLIX_NW_API int32_t vorlix_nw_client_connect(vorlix_nw_connection** out, const char* address) {
    return handOut(out, [&]() -> std::unique_ptr<ConnectionHandle> {
        if (address == nullptr)
            return nullptr;
        return vorlix::nw::clientConnect(address);
    });
}
}
