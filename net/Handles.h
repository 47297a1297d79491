// The opaque handles of the C interface and the library objects behind them. Every cast between
// the two is here, so that each handle type stands for exactly one kind of object.
#pragma once

#include "vorlix_nw.h"

namespace vorlix::nw {

class Message;
struct ConnectionHandle;
class Server;
class DiscoveryServer;

inline Message* toObject(vorlix_nw_message* handle) { return reinterpret_cast<Message*>(handle); }
inline const Message* toObject(const vorlix_nw_message* handle) { return reinterpret_cast<const Message*>(handle); }
inline vorlix_nw_message* toHandle(Message* message) { return reinterpret_cast<vorlix_nw_message*>(message); }

inline ConnectionHandle* toObject(vorlix_nw_connection* handle) { return reinterpret_cast<ConnectionHandle*>(handle); }
inline vorlix_nw_connection* toHandle(ConnectionHandle* handle) {
    return reinterpret_cast<vorlix_nw_connection*>(handle);
}

inline Server* toObject(vorlix_nw_server* handle) { return reinterpret_cast<Server*>(handle); }
inline vorlix_nw_server* toHandle(Server* server) { return reinterpret_cast<vorlix_nw_server*>(server); }

inline DiscoveryServer* toObject(vorlix_nw_discovery_server* handle) {
    return reinterpret_cast<DiscoveryServer*>(handle);
}
inline vorlix_nw_discovery_server* toHandle(DiscoveryServer* server) {
    return reinterpret_cast<vorlix_nw_discovery_server*>(server);
}

}  // namespace vorlix::nw
