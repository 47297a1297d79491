/* A plain C99 program against vorlix_nw.h, linked to the shared library: it shows that the header
 * is C, and it calls every one of the 34 exported functions over loopback. Exits 0 when all went
 * as documented. */
#define _POSIX_C_SOURCE 200809L

#include "vorlix_nw.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/* Each failed CHECK adds one here; main exits 1 when it is non-zero, and no check returns early,
   so every later export is still called after a failure. */
static int failures = 0;

/* The do/while(0) wrapper makes the macro one statement, so it works after an unbraced if; it
   prints the file, line and text of the condition, then counts the failure and carries on. */
#define CHECK(condition)                                                            \
    do {                                                                            \
        if (!(condition)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                             \
        }                                                                           \
    } while (0)

/* Splits milliseconds into whole seconds and nanoseconds: 1500 gives tv_sec 1 and tv_nsec
   500000000. A NULL second argument means the remaining time is not reported if the sleep is
   interrupted. */
static void sleepMilliseconds(long ms) {
    struct timespec t;
    t.tv_sec = ms / 1000;
    t.tv_nsec = (ms % 1000) * 1000000L;
    nanosleep(&t, NULL);
}

/* A TCP port on 127.0.0.1 that was free a moment ago. */
static uint16_t freePort(void) {
    /* Binding to port 0 makes the kernel choose a port, which getsockname reads back before the
       socket is closed. Another socket may take that port before the server binds it, so callers
       retry. */
    struct sockaddr_in local;
    socklen_t length = sizeof local;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (struct sockaddr*)&local, sizeof local);
    getsockname(fd, (struct sockaddr*)&local, &length);
    close(fd);
    return ntohs(local.sin_port);
}

/* The server side: keeps the one connection that it is handed (on a thread of the library). */
static pthread_mutex_t acceptedMutex = PTHREAD_MUTEX_INITIALIZER;
/* Set on a library thread by onNewConnection and read on the test's thread by waitForAccepted,
   both times under acceptedMutex; only the most recent connection is kept. */
static vorlix_nw_connection* acceptedConnection = NULL;

static void onNewConnection(void* user_data, vorlix_nw_connection* connection) {
    (void)user_data;
    pthread_mutex_lock(&acceptedMutex);
    acceptedConnection = connection;
    pthread_mutex_unlock(&acceptedMutex);
}

/* Polls once per millisecond for at most 10000 tries, about ten seconds. It returns NULL when no
   connection was handed over in that time, and the caller checks for that. */
static vorlix_nw_connection* waitForAccepted(void) {
    vorlix_nw_connection* connection = NULL;
    int wait;
    for (wait = 0; wait < 10000 && connection == NULL; ++wait) {
        pthread_mutex_lock(&acceptedMutex);
        connection = acceptedConnection;
        pthread_mutex_unlock(&acceptedMutex);
        if (connection == NULL)
            sleepMilliseconds(1);
    }
    return connection;
}

/* user_data is the connection that registered this callback, so each echo goes back on the same
   connection. Both the accepted side and the client register themselves this way. */
static void onMessage(void* user_data, vorlix_nw_message* message) {
    vorlix_nw_connection* connection = (vorlix_nw_connection*)user_data;
    uint32_t command = 0, id = 0, size = 0;
    int32_t type = 0;
    void* data = NULL;
    vorlix_nw_message* response = NULL;
    /* Answers an application request with its own data; anything else is only freed, so that
       nothing uses the handle once the requests have been answered. */
    vorlix_nw_message_get_type(message, &type);
    if (type != VORLIX_NW_TYPE_REQUEST) {
        vorlix_nw_message_delete(message);
        return;
    }
    vorlix_nw_message_command(message, &command);
    vorlix_nw_message_request_id(message, &id);
    vorlix_nw_message_data(message, &data);
    vorlix_nw_message_data_size(message, &size);
    /* The response reuses the request's id and command, so the client's wait can pair it with its
       request. The request is deleted last, after its data has been passed to new_response. */
    if (vorlix_nw_message_new_response(&response, id, command, size, data) == VORLIX_NW_STATUS_OK)
        vorlix_nw_connection_send_message(connection, response);
    vorlix_nw_message_delete(message);
}

static void onLost(void* user_data) { (void)user_data; }

static void messages(void) {
    vorlix_nw_message *m = NULL, *copy = NULL;
    uint32_t u32 = 0;
    uint16_t u16 = 0;
    uint8_t flag = 0;
    int32_t i32 = 0;
    void* data = NULL;

    /* Checks message accessors with no network: an event has request id 0, and priority 6 reads
       back as VORLIX_NW_PRIORITY_LOW. The copy is read after the original is deleted, so its type
       and "abc" data must not depend on the original. */
    CHECK(vorlix_nw_message_new_event(&m, 700, 3, "abc") == VORLIX_NW_STATUS_OK);
    CHECK(vorlix_nw_message_request_id(m, &u32) == VORLIX_NW_STATUS_OK && u32 == 0);
    CHECK(vorlix_nw_message_set_priority(m, 6) == VORLIX_NW_STATUS_OK);
    CHECK(vorlix_nw_message_get_priority(m, &i32) == VORLIX_NW_STATUS_OK && i32 == VORLIX_NW_PRIORITY_LOW);
    CHECK(vorlix_nw_message_copy(m, &copy) == VORLIX_NW_STATUS_OK);
    CHECK(vorlix_nw_message_delete(m) == VORLIX_NW_STATUS_OK);
    CHECK(vorlix_nw_message_get_type(copy, &i32) == VORLIX_NW_STATUS_OK && i32 == VORLIX_NW_TYPE_EVENT);
    CHECK(vorlix_nw_message_data(copy, &data) == VORLIX_NW_STATUS_OK && memcmp(data, "abc", 3) == 0);
    CHECK(vorlix_nw_message_delete(copy) == VORLIX_NW_STATUS_OK);

    /* An error response made with size 0 and NULL data: the flag reads 1, the error code 4 and the
       command 12. */
    CHECK(vorlix_nw_message_new_error_response(&m, 9, 12, 4, 0, NULL) == VORLIX_NW_STATUS_OK);
    CHECK(vorlix_nw_message_is_error(m, &flag) == VORLIX_NW_STATUS_OK && flag == 1);
    CHECK(vorlix_nw_message_error_code(m, &u16) == VORLIX_NW_STATUS_OK && u16 == 4);
    CHECK(vorlix_nw_message_command(m, &u32) == VORLIX_NW_STATUS_OK && u32 == 12);
    CHECK(vorlix_nw_message_delete(m) == VORLIX_NW_STATUS_OK);

    /* Checks three status codes: a NULL message handle, a NULL out-pointer, and a data size one
       above VORLIX_NW_MAX_DATA_SIZE. */
    CHECK(vorlix_nw_message_command(NULL, NULL) == VORLIX_NW_STATUS_NULL_OBJECT);
    CHECK(vorlix_nw_message_new_request(NULL, 1, 0, NULL) == VORLIX_NW_STATUS_NULL_ARGUMENT);
    CHECK(vorlix_nw_message_new_event(&m, 700, VORLIX_NW_MAX_DATA_SIZE + 1, NULL) == VORLIX_NW_STATUS_FAILED);
}

static void serverAndClient(void) {
    vorlix_nw_server* server = NULL;
    vorlix_nw_connection* client = NULL;
    vorlix_nw_message *request = NULL, *response = NULL;
    vorlix_nw_discovery_server* responder = NULL;
    char address[32];
    uint32_t count = 99, bytes = 99, u32 = 0;
    const uint32_t commands[1] = {500};
    void* data = NULL;
    vorlix_nw_connection* accepted = NULL;
    uint16_t port = 0;
    int attempt;

    /* Up to 20 attempts, each with a fresh port, because the port freePort returns may be taken
       before the server binds it. */
    for (attempt = 0; attempt < 20 && server == NULL; ++attempt) {
        port = freePort();
        if (vorlix_nw_server_new_ipv4(&server, "c99", "127.0.0.1", port) != VORLIX_NW_STATUS_OK)
            server = NULL;
    }
    CHECK(server != NULL);
    if (server == NULL)
        return;
    CHECK(vorlix_nw_server_set_new_connection_callback(server, onNewConnection, NULL) == VORLIX_NW_STATUS_OK);
    CHECK(vorlix_nw_server_start(server) == VORLIX_NW_STATUS_OK);

    sprintf(address, "127.0.0.1:%u", (unsigned)port);
    CHECK(vorlix_nw_client_connect(&client, address) == VORLIX_NW_STATUS_OK);
    if (client == NULL) {
        vorlix_nw_server_delete(server);
        return;
    }
    /* The accepted connection needs both callbacks set and a start before it echoes. The server is
       deleted right after, and the requests below then go only through the connections already
       made. */
    accepted = waitForAccepted();
    CHECK(accepted != NULL);
    if (accepted != NULL) {
        CHECK(vorlix_nw_connection_set_message_received_callback(accepted, onMessage, accepted) == VORLIX_NW_STATUS_OK);
        CHECK(vorlix_nw_connection_set_connection_lost_callback(accepted, onLost, NULL) == VORLIX_NW_STATUS_OK);
        CHECK(vorlix_nw_connection_start(accepted) == VORLIX_NW_STATUS_OK);
    }
    CHECK(vorlix_nw_server_delete(server) == VORLIX_NW_STATUS_OK);

    /* The client is started once before its callbacks are set, which must be refused with
       CALLBACKS_NOT_SET. */
    CHECK(vorlix_nw_connection_start(client) == VORLIX_NW_STATUS_CALLBACKS_NOT_SET);
    CHECK(vorlix_nw_connection_set_message_received_callback(client, onMessage, client) == VORLIX_NW_STATUS_OK);
    CHECK(vorlix_nw_connection_set_connection_lost_callback(client, onLost, NULL) == VORLIX_NW_STATUS_OK);
    CHECK(vorlix_nw_connection_start(client) == VORLIX_NW_STATUS_OK);

    /* The server's name, then an application request answered by the server's callback. */
    CHECK(vorlix_nw_message_new_request(&request, VORLIX_NW_COMMAND_SERVER_NAME, 0, NULL) == VORLIX_NW_STATUS_OK);
    /* Waits up to 10.0 for the reply. onMessage echoes only application requests, so the reply's 3
       bytes "c99" are the name the server was created with. */
    CHECK(vorlix_nw_connection_send_message_and_wait_for_response(client, request, &response, 10.0) ==
          VORLIX_NW_STATUS_OK);
    if (response != NULL) {
        CHECK(vorlix_nw_message_data_size(response, &u32) == VORLIX_NW_STATUS_OK && u32 == 3);
        CHECK(vorlix_nw_message_data(response, &data) == VORLIX_NW_STATUS_OK && memcmp(data, "c99", 3) == 0);
        vorlix_nw_message_delete(response);
        response = NULL;
    }
    CHECK(vorlix_nw_message_new_request(&request, VORLIX_NW_FIRST_APPLICATION_COMMAND, 5, "hello") ==
          VORLIX_NW_STATUS_OK);
    CHECK(vorlix_nw_connection_send_message_and_wait_for_response(client, request, &response, 10.0) ==
          VORLIX_NW_STATUS_OK);
    if (response != NULL) {
        CHECK(vorlix_nw_message_data(response, &data) == VORLIX_NW_STATUS_OK && memcmp(data, "hello", 5) == 0);
        vorlix_nw_message_delete(response);
    }

    /* A response for command 500 is queued and then removed by command. count and bytes start at
       99, so the bound check only passes if get_queue_status overwrote them. */
    CHECK(vorlix_nw_message_new_response(&request, 1, 500, 0, NULL) == VORLIX_NW_STATUS_OK);
    CHECK(vorlix_nw_connection_send_message(client, request) == VORLIX_NW_STATUS_OK);
    CHECK(vorlix_nw_connection_remove_messages_from_queue(client, commands, 1) == VORLIX_NW_STATUS_OK);
    CHECK(vorlix_nw_connection_get_queue_status(client, &count, &bytes) == VORLIX_NW_STATUS_OK);
    /* At most the last request, whose write may not have been counted off yet, and the response. */
    CHECK(count <= 2 && bytes <= 5);

    /* Each side is stopped before it is deleted, client first and then the accepted connection. */
    CHECK(vorlix_nw_connection_stop(client) == VORLIX_NW_STATUS_OK);
    CHECK(vorlix_nw_connection_delete(client) == VORLIX_NW_STATUS_OK);
    if (accepted != NULL) {
        CHECK(vorlix_nw_connection_stop(accepted) == VORLIX_NW_STATUS_OK);
        CHECK(vorlix_nw_connection_delete(accepted) == VORLIX_NW_STATUS_OK);
    }

    /* Only creation and deletion of a discovery responder are checked here; it is created with
       port 0 and nothing is sent to it. */
    CHECK(vorlix_nw_discovery_server_new(&responder, "c99", 0) == VORLIX_NW_STATUS_OK);
    CHECK(vorlix_nw_discovery_server_delete(responder) == VORLIX_NW_STATUS_OK);
}

int main(void) {
    /* Called before vorlix_nw_init, so the version record must be readable without the library
       started; every field is compared, including reserved. */
    const vorlix_nw_version* version = vorlix_nw_get_version();
    CHECK(version->size == 16 && version->major == 0 && version->minor == 4 && version->release == 2 &&
          version->build == 2 && version->reserved == 0);

    /* Both test groups run inside one init and its matching fini. */
    vorlix_nw_init();
    messages();
    serverAndClient();
    vorlix_nw_fini();

    if (failures == 0)
        printf("all exports behaved as documented\n");
    /* Returns 0 only when no CHECK failed. */
    return failures == 0 ? 0 : 1;
}
