// A program that returns from main right after a callback of the library made its last stop,
// while the thread of that callback is still finishing the stop: the exit must leave that thread
// nothing destroyed to touch. Run under the thread sanitizer, a race shows as a failure. Exits 0
// when the callback ran.
#include "vorlix_nw.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace {

sem_t connected;
sem_t stopped;

void onMessage(void* connection, vorlix_nw_message* message) {
    vorlix_nw_message_delete(message);
    vorlix_nw_connection_delete(static_cast<vorlix_nw_connection*>(connection));
    vorlix_nw_fini();
    sem_post(&stopped);
}

void onLost(void*) {}

void onNewConnection(void*, vorlix_nw_connection* connection) {
    vorlix_nw_connection_set_message_received_callback(connection, &onMessage, connection);
    vorlix_nw_connection_set_connection_lost_callback(connection, &onLost, nullptr);
    vorlix_nw_connection_start(connection);
    sem_post(&connected);
}

// A server on 127.0.0.1 and a peer connected to it; false when none could be had.
bool connectPeer(vorlix_nw_server*& server, int& peer) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // A port that was free a moment ago.
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(probe);
        if (vorlix_nw_server_new_ipv4(&server, "exit", "127.0.0.1", ntohs(address.sin_port)) != VORLIX_NW_STATUS_OK)
            continue;
        vorlix_nw_server_set_new_connection_callback(server, &onNewConnection, nullptr);
        vorlix_nw_server_start(server);
        peer = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return true;
        ::close(peer);
        vorlix_nw_server_delete(server);
    }
    return false;
}

}  // namespace

int main() {
    sem_init(&connected, 0, 0);
    sem_init(&stopped, 0, 0);
    vorlix_nw_init();
    vorlix_nw_server* server = nullptr;
    int peer = -1;
    if (!connectPeer(server, peer)) {
        std::fprintf(stderr, "no server could be made\n");
        return 1;
    }
    sem_wait(&connected);
    vorlix_nw_server_delete(server);
    // An event, whose callback makes the last stop.
    const std::uint8_t event[16] = {0x2c, 0x01, 0, 0, 0xd0};
    if (::send(peer, event, sizeof event, MSG_NOSIGNAL) != sizeof event) {
        std::fprintf(stderr, "the event could not be sent\n");
        return 1;
    }
    sem_wait(&stopped);
    return 0;
}
