#include "ClientConnection.h"

#include "IoService.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace vorlix::nw {

using boost::asio::ip::tcp;
using boost::system::error_code;

std::unique_ptr<ConnectionHandle> clientConnect(const std::string& address) {
    std::string host = address;
    std::string service = std::to_string(VORLIX_NW_DEFAULT_PORT);
    // Everything after the first colon is the service, further colons included.
    if (const auto colon = address.find(':'); colon != std::string::npos) {
        host = address.substr(0, colon);
        service = address.substr(colon + 1);
    }

    IoService& loop = requireIoService();
    tcp::resolver resolver(loop);
    error_code error;
    // Empty parts go to the resolver as no host name (the loopback addresses) and no service.
    const auto endpoints = resolver.resolve(host, service, tcp::resolver::address_configured, error);
    if (error)
        throw boost::system::system_error(error, "resolve");

    tcp::socket socket(loop);
    error = boost::asio::error::not_found;
    for (const auto& entry : endpoints) {
        error_code ignored;
        socket.close(ignored);
        socket.open(entry.endpoint().protocol(), error);
        if (!error)
            socket.connect(entry.endpoint(), error);
        if (!error)
            break;
    }
    if (error)
        throw boost::system::system_error(error, "connect");

    // One allocation for the object and its ownership record; the weak self-reference is bound
    // before anything else sees the connection.
    return std::make_unique<ConnectionHandle>(ConnectionHandle{std::make_shared<ClientConnection>(std::move(socket))});
}

}  // namespace vorlix::nw
