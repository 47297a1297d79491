#include "ClientConnection.h"
#include "ExportGuard.h"
#include "Handles.h"

using vorlix::nw::exportGuard;
using vorlix::nw::statusFailed;
using vorlix::nw::statusNullArgument;
using vorlix::nw::statusOk;
using vorlix::nw::toHandle;

extern "C" {

VORLIX_NW_API int32_t vorlix_nw_client_connect(vorlix_nw_connection** out, const char* address) {
    if (out == nullptr)
        return statusNullArgument;
    return exportGuard([&] {
        if (address == nullptr)
            return statusFailed;
        *out = toHandle(vorlix::nw::clientConnect(address).release());
        return statusOk;
    });
}

}
