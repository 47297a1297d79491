/*
 * libvorlix-nw: prioritised messages over TCP, request/response with time-outs, a server, a
 * client connect and a UDP discovery responder, all on one library-wide event loop served by
 * four threads of the library.
 *
 * Conventions
 * - Every function returns a status (vorlix_nw_status) unless stated otherwise; outputs are
 *   written only on success.
 * - Objects cross this interface as opaque pointers; the caller frees each with the delete
 *   function of its family.
 * - Callbacks are plain functions registered together with an untyped user-data pointer that is
 *   passed back as their first argument. They run on the library's event-loop threads.
 * - No function lets a C++ exception out. A failure for which no status is set aside (for
 *   example memory running out) is reported as VORLIX_NW_STATUS_FAILED.
 */
#ifndef VORLIX_NW_H
#define VORLIX_NW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VORLIX_NW_BUILDING)
#define VORLIX_NW_API __attribute__((visibility("default")))
#else
#define VORLIX_NW_API
#endif

/* ---- Status codes ------------------------------------------------------------------------ */

typedef enum vorlix_nw_status {
    VORLIX_NW_STATUS_OK = 0,
    /* Creating a server, client connection or discovery responder failed; also any failure
       that has no code of its own (a refused message size, memory running out). */
    VORLIX_NW_STATUS_FAILED = -1,
    /* The server, discovery responder or message passed in is null. */
    VORLIX_NW_STATUS_NULL_OBJECT = -2,
    /* The connection handle, or a required pointer argument, is null. */
    VORLIX_NW_STATUS_NULL_ARGUMENT = -3,
    /* A connection was started before both of its callbacks were set. */
    VORLIX_NW_STATUS_CALLBACKS_NOT_SET = -4,
    /* No response arrived within the time-out. */
    VORLIX_NW_STATUS_NO_RESPONSE = -5
} vorlix_nw_status;

/* ---- Opaque object types ----------------------------------------------------------------- */

typedef struct vorlix_nw_message vorlix_nw_message;
typedef struct vorlix_nw_connection vorlix_nw_connection;
typedef struct vorlix_nw_server vorlix_nw_server;
typedef struct vorlix_nw_discovery_server vorlix_nw_discovery_server;

/* ---- Callback types ---------------------------------------------------------------------- */

/* A server accepted a peer. The callee owns the new connection handle and frees it with
   vorlix_nw_connection_delete. */
typedef void (*vorlix_nw_new_connection_callback)(void* user_data, vorlix_nw_connection* connection);

/* An application message (command 256 or above) arrived that no waiting request took. The
   callee owns the message and frees it with vorlix_nw_message_delete, at any later time. */
typedef void (*vorlix_nw_message_received_callback)(void* user_data, vorlix_nw_message* message);

/* The peer closed, aborted or reset the connection. Called at most once per connection. */
typedef void (*vorlix_nw_connection_lost_callback)(void* user_data);

/* ---- Version record ---------------------------------------------------------------------- */

typedef struct vorlix_nw_version {
    uint32_t size; /* 16, the size of this record */
    uint16_t major;
    uint16_t minor;
    uint16_t release;
    uint16_t build;
    uint32_t reserved; /* 0 */
} vorlix_nw_version;

/* ---- Library ----------------------------------------------------------------------------- */

/* Counts one start. The first start initialises libvorlix-core and starts the event loop with its
   four threads; later calls only count (and wait for a first start still running on another
   thread). Servers, connections and responders can be made only while the library is started. */
VORLIX_NW_API void vorlix_nw_init(void);

/* Counts one stop. The stop that matches the first start stops the event loop, waits for its
   threads to finish the handler or callback they are running, destroys every connection still
   kept alive by a pending operation, and finalises libvorlix-core. Delete every server, client
   connection and responder before it, and never call it from a callback of the library. A stop
   without a matching start does nothing. */
VORLIX_NW_API void vorlix_nw_fini(void);

/* The library's constant version record (16, 0, 4, 2, 2, 0). Always the same address; usable
   before vorlix_nw_init and after vorlix_nw_fini. */
VORLIX_NW_API const vorlix_nw_version* vorlix_nw_get_version(void);

/* ---- Messages ---------------------------------------------------------------------------- */
/*
 * A message is a 16-byte header followed by at most 0x10000000 data bytes. Commands 0 to 255
 * belong to the library, 256 and above to the application. Every message that the library makes
 * has priority 1. The message functions need no started library and may be called from any
 * thread, each message by one thread at a time.
 *
 * The four creation functions copy data_size bytes from data; with data null, the data bytes are
 * left uninitialised, to be filled through vorlix_nw_message_data. They return
 * VORLIX_NW_STATUS_NULL_ARGUMENT when out is null, and VORLIX_NW_STATUS_FAILED, leaving *out
 * unchanged, when data_size is above 0x10000000 or memory runs out. The caller owns the new
 * message until it deletes it or hands it to a connection.
 *
 * Every function that takes a message returns VORLIX_NW_STATUS_NULL_OBJECT for a null message
 * first, then VORLIX_NW_STATUS_NULL_ARGUMENT for a null output pointer.
 */

/* A request with the next id of the library-wide counter (the first is 1; after 4294967295 the
   counter wraps to 0). A request refused for its size still uses up an id. */
VORLIX_NW_API int32_t vorlix_nw_message_new_request(vorlix_nw_message** out, uint32_t command, uint32_t data_size,
                                                    const void* data);

/* A response to the request with request_id. */
VORLIX_NW_API int32_t vorlix_nw_message_new_response(vorlix_nw_message** out, uint32_t request_id, uint32_t command,
                                                     uint32_t data_size, const void* data);

/* A response with the error flag set when error_code is not 0 (with 0 it is a plain response). */
VORLIX_NW_API int32_t vorlix_nw_message_new_error_response(vorlix_nw_message** out, uint32_t request_id,
                                                           uint32_t command, uint16_t error_code,
                                                           uint32_t data_size, const void* data);

/* An event; its request id is 0. */
VORLIX_NW_API int32_t vorlix_nw_message_new_event(vorlix_nw_message** out, uint32_t command, uint32_t data_size,
                                                  const void* data);

/* A new, independent copy of header and data; VORLIX_NW_STATUS_FAILED when memory runs out. */
VORLIX_NW_API int32_t vorlix_nw_message_copy(const vorlix_nw_message* message, vorlix_nw_message** out);

/* Frees a message that the caller owns. */
VORLIX_NW_API int32_t vorlix_nw_message_delete(vorlix_nw_message* message);

VORLIX_NW_API int32_t vorlix_nw_message_command(const vorlix_nw_message* message, uint32_t* out);
VORLIX_NW_API int32_t vorlix_nw_message_request_id(const vorlix_nw_message* message, uint32_t* out);

/* Writes 1 when the error flag is set, else 0. */
VORLIX_NW_API int32_t vorlix_nw_message_is_error(const vorlix_nw_message* message, uint8_t* out);

/* The error code; 0 whenever the error flag is clear, whatever the header field holds. */
VORLIX_NW_API int32_t vorlix_nw_message_error_code(const vorlix_nw_message* message, uint16_t* out);

/* The type: 1 request, 2 response, 3 event (0 only in a received message that carried it). */
VORLIX_NW_API int32_t vorlix_nw_message_get_type(const vorlix_nw_message* message, int32_t* out);

/* The priority, 0 to 3; lower numbers are sent earlier. */
VORLIX_NW_API int32_t vorlix_nw_message_get_priority(const vorlix_nw_message* message, int32_t* out);

/* Keeps the two lowest bits of priority (so 4 gives 0 and -1 gives 3). */
VORLIX_NW_API int32_t vorlix_nw_message_set_priority(vorlix_nw_message* message, int32_t priority);

/* The address of the first data byte (just past the header when the message has no data). */
VORLIX_NW_API int32_t vorlix_nw_message_data(vorlix_nw_message* message, void** out);

VORLIX_NW_API int32_t vorlix_nw_message_data_size(const vorlix_nw_message* message, uint32_t* out);

/* ---- Discovery server -------------------------------------------------------------------- */
/*
 * A discovery responder listens on one UDP port on every IPv4 interface and answers each
 * datagram of exactly the 8 bytes "Vorlix#?" (no terminating NUL) with one datagram holding the
 * bytes of its name (no NUL; an empty name gives an empty datagram), sent from its port to the
 * address and port that the query came from, also when the query was a broadcast. Any other
 * datagram gets no answer; only its first 16 bytes are read, so a longer one never matches.
 * Queries are answered one after another. A responder needs and calls no callbacks; its work runs
 * on the library's event-loop threads. Should the system report a receive error, the responder
 * answers nothing more, without any report, until it is deleted.
 */

/* Makes a responder that answers with a copy of name, on port (host order) of every IPv4
   interface. No socket option is set, so a port that another socket holds cannot be taken. Port 0
   lets the system choose one, which this interface offers no way to learn.
   Returns VORLIX_NW_STATUS_NULL_ARGUMENT when out is null. Returns VORLIX_NW_STATUS_FAILED, with
   *out unchanged and nothing left open or allocated, when name is null, the library is not
   started, or the port cannot be bound. On success the caller owns *out and frees it with
   vorlix_nw_discovery_server_delete before the last vorlix_nw_fini. */
VORLIX_NW_API int32_t vorlix_nw_discovery_server_new(vorlix_nw_discovery_server** out, const char* name,
                                                     uint16_t port);

/* Closes the responder's port and frees the responder. Safe while a query is being received or
   answered, and from any thread, callbacks of the library included; it does not wait for the
   event loop. Once it has returned nothing more is sent and the port can be taken again.
   Returns VORLIX_NW_STATUS_NULL_OBJECT when server is null, else VORLIX_NW_STATUS_OK. */
VORLIX_NW_API int32_t vorlix_nw_discovery_server_delete(vorlix_nw_discovery_server* server);

#ifdef __cplusplus
}
#endif

#endif
