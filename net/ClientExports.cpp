#include "ClientConnection.h"
#include "ExportGuard.h"

using vorlix::nw::ConnectionHandle;
using vorlix::nw::handOut;

extern "C" {

VORLIX_NW_API int32_t vorlix_nw_client_connect(vorlix_nw_connection** out, const char* address) {
    const std::int32_t status = handOut(out, [&]() -> std::unique_ptr<ConnectionHandle> {
        if (address == nullptr)
            return nullptr;
        return vorlix::nw::clientConnect(address);
    });
    // Unlike the other makers, a failed connect stores null: callers test the handle alone.
    if (status == vorlix::nw::statusFailed)
        *out = nullptr;
    return status;
}
}
