/*
 * libvorlix-nw: prioritised messages over TCP, request/response with time-outs, a server, a
 * client connect and a UDP discovery responder, all on one library-wide event loop served by
 * four threads of the library.
 *
 * Conventions
 * - Every function returns a status (vorlix_nw_status) unless stated otherwise, as the last
 *   sentence of its comment says.
 * - Outputs are written only when a function returns VORLIX_NW_STATUS_OK; on any other status
 *   they keep the value they had. Two exceptions: the response of
 *   vorlix_nw_connection_send_message_and_wait_for_response, set to null when none came, and
 *   the handle of vorlix_nw_client_connect, set to null when it fails.
 * - Objects cross this interface as opaque pointers; the caller frees each with the delete
 *   function of its family.
 * - Callbacks are plain functions registered together with an untyped user-data pointer that is
 *   passed back as their first argument. They run on the library's event-loop threads, never
 *   inside the call that registers them or starts their object. A callback registered from inside
 *   another callback (say in the new-connection callback) may run on that same thread.
 * - No function lets a C++ exception out. A failure for which no status is set aside (for
 *   example memory running out) is reported as VORLIX_NW_STATUS_FAILED.
 * - Figures called current values (cache sizes, how long a waiting thread watches) describe this
 *   release and may change; they are not part of the interface.
 *
 * Threads, callbacks and lifetimes
 * - The library's four threads run every callback. A callback that blocks holds up one of them,
 *   and, for a connection, that connection; a callback that waits for another callback to
 *   return (directly, or through a lock of the application) can wait for ever. The library's
 *   own waits are stated with each function: vorlix_nw_server_delete, vorlix_nw_connection_stop
 *   and vorlix_nw_connection_delete wait for a callback of their object running on another
 *   thread, so that its user data may be freed once they have returned (a wait that would close
 *   a ring, such as two callbacks deleting each other's objects at once, is skipped, as stated
 *   there); the last vorlix_nw_fini waits for every callback.
 * - Servers, client connections and discovery responders are made while the library is started
 *   and deleted before the last vorlix_nw_fini. Should one be left over (a mistake), that fini
 *   closes its sockets: from then on it does nothing, and deleting it later only frees its
 *   memory. Deleting an object (a connection handle included) on one thread while the last
 *   vorlix_nw_fini runs on another is not safe. Every other call on a connection handle is safe
 *   at any moment of that fini: it either ends before the fini closes the connection or finds it
 *   closed.
 * - vorlix_nw_init and vorlix_nw_fini may be called anywhere, callbacks included. A callback
 *   cannot know whether its vorlix_nw_fini is the last; when it is, the stop finishes on that
 *   thread once the callback has returned (see vorlix_nw_fini).
 * - User data passed with a callback must stay valid as long as that callback can be called:
 *   see each set-callback function for when that ends.
 *
 * Wire layout, for a peer that does not use this library
 * - TCP, each message being a 16-byte header followed by its data, all little-endian, with no
 *   magic, version or checksum:
 *     offset 0  u32 command     0 to 255 belong to the library (see below), 256 up to the
 *                               application
 *     offset 4  u8  flags       bit 0 error; bits 1-3 zero; bits 4-5 priority (0 to 3);
 *                               bits 6-7 type: 1 request, 2 response, 3 event
 *                               (bits 1-3 and the reserved byte are 0 in what the library
 *                               makes; a receiver takes every bit as it comes)
 *     offset 5  u8  reserved    0 when the library makes the message, kept as received
 *     offset 6  u16 errorCode   meaningful only with the error flag set
 *     offset 8  u32 requestId   a request's id; a response carries the id of its request; 0 in
 *                               an event
 *     offset 12 u32 dataSize    number of data bytes that follow, at most
 *                               VORLIX_NW_MAX_DATA_SIZE; a larger value ends reading on that
 *                               connection
 *   A response is matched to its request by requestId alone. Library commands: a server's
 *   connection answers VORLIX_NW_COMMAND_PING with an empty response and
 *   VORLIX_NW_COMMAND_SERVER_NAME with a response holding the server's name (no NUL); any other
 *   library request, and every library request sent to a client's connection, gets an error
 *   response with error code VORLIX_NW_ERROR_UNKNOWN_COMMAND and the data "Unknown command" (no
 *   NUL).
 * - UDP discovery: a datagram of exactly the VORLIX_NW_DISCOVERY_QUERY_SIZE bytes of
 *   VORLIX_NW_DISCOVERY_QUERY (no NUL) sent to a responder's port is answered, from that port to
 *   the sender's address and port, with one datagram holding the responder's name (no NUL).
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

/* ---- Wire constants ---------------------------------------------------------------------- */

/* Message types (bits 6-7 of the flags), as vorlix_nw_message_get_type reports them. A received
   message may also carry 0. */
#define VORLIX_NW_TYPE_REQUEST 1
#define VORLIX_NW_TYPE_RESPONSE 2 /* error responses included */
#define VORLIX_NW_TYPE_EVENT 3

/* Priorities (bits 4-5 of the flags); lower numbers are sent earlier. */
#define VORLIX_NW_PRIORITY_HIGH 0
#define VORLIX_NW_PRIORITY_NORMAL 1 /* every message that the library makes starts with it */
#define VORLIX_NW_PRIORITY_LOW 2
#define VORLIX_NW_PRIORITY_LOWEST 3 /* waits with VORLIX_NW_PRIORITY_LOW, behind those already there */

/* The largest data size of a message in bytes; allowed itself, one more is refused. */
#define VORLIX_NW_MAX_DATA_SIZE 0x10000000u

/* Commands up to VORLIX_NW_LAST_LIBRARY_COMMAND belong to the library, the rest to the
   application. */
#define VORLIX_NW_LAST_LIBRARY_COMMAND 255u
#define VORLIX_NW_FIRST_APPLICATION_COMMAND 256u
/* Answered by a server's connections with an empty response. */
#define VORLIX_NW_COMMAND_PING 0u
/* Answered by a server's connections with the server's name (no NUL). */
#define VORLIX_NW_COMMAND_SERVER_NAME 1u

/* The error code with which the library refuses a library request that it does not know; the
   response's data is the text "Unknown command" (no NUL). */
#define VORLIX_NW_ERROR_UNKNOWN_COMMAND 1

/* The port that vorlix_nw_client_connect takes when the address names none. */
#define VORLIX_NW_DEFAULT_PORT 5450

/* The discovery query: exactly these VORLIX_NW_DISCOVERY_QUERY_SIZE bytes, without the NUL. */
#define VORLIX_NW_DISCOVERY_QUERY "Vorlix#?"
#define VORLIX_NW_DISCOVERY_QUERY_SIZE 8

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
   thread). Servers, connections and responders can be made only while the library is started.
   While the last vorlix_nw_fini is stopping the library on another thread, a start is counted
   and the library starts again once that stop is over: a call from an application thread waits
   for that and returns with the library started; a call from a callback (whose thread the stop
   waits for) returns at once, and nothing can be made until the stop is over. If the event loop
   cannot be built the library counts as started without one: nothing can be made then, and the
   matching stop only finalises libvorlix-core. Returns nothing. */
VORLIX_NW_API void vorlix_nw_init(void);

/* Counts one stop. The stop that matches the first start stops the event loop, waits for its
   threads to finish the handler or callback they are running, destroys every connection still
   kept alive by a pending operation, stops and closes every other connection still alive (a
   connection handle kept past it only frees memory when deleted, see Connections), closes the
   sockets of any object left over, and finalises libvorlix-core. It does not wait for the
   sockets of deleted connections that are still closing (those whose peer has not yet taken
   everything written or is still sending, at most as many as vorlix_nw_connection_delete
   states): it closes them at once, without a reset where it can (see Connections). Delete every server, client connection
   and responder before it.
   Callbacks that run meanwhile may call vorlix_nw_init and vorlix_nw_fini (see vorlix_nw_init).
   Made from a callback, the last stop cannot wait for that callback's own thread: it returns at
   once, and the stop goes on as above on that thread as soon as the callback has returned. It
   has finished when a vorlix_nw_init from an application thread returns, since that call waits
   for it (and for the thread that finished it to end); so an application that must know the
   library is stopped (before unloading it, say) calls vorlix_nw_init and vorlix_nw_fini once
   more from its own thread. The program may also end while that stop goes on. A stop without a matching start does nothing. Returns nothing. */
VORLIX_NW_API void vorlix_nw_fini(void);

/* The library's constant version record (16, 0, 4, 2, 2, 0); usable before vorlix_nw_init and
   after vorlix_nw_fini. Returns its address, always the same. */
VORLIX_NW_API const vorlix_nw_version* vorlix_nw_get_version(void);

/* ---- Messages ---------------------------------------------------------------------------- */
/*
 * A message is a 16-byte header followed by at most VORLIX_NW_MAX_DATA_SIZE data bytes. Commands
 * 0 to VORLIX_NW_LAST_LIBRARY_COMMAND belong to the library, the rest to the application. Every
 * message that the library makes has VORLIX_NW_PRIORITY_NORMAL. The message functions need no
 * started library and may be called from any thread, each message by one thread at a time.
 *
 * The four creation functions copy data_size bytes from data; with data null, the data bytes are
 * left uninitialised, to be filled through vorlix_nw_message_data. The caller owns the new
 * message until it deletes it or hands it to a connection. They return VORLIX_NW_STATUS_OK with
 * the new message in *out, VORLIX_NW_STATUS_NULL_ARGUMENT when out is null, and
 * VORLIX_NW_STATUS_FAILED, leaving *out unchanged, when data_size is above VORLIX_NW_MAX_DATA_SIZE
 * or memory runs out.
 *
 * Every function that takes a message returns VORLIX_NW_STATUS_NULL_OBJECT for a null message
 * first, then VORLIX_NW_STATUS_NULL_ARGUMENT for a null output pointer, else VORLIX_NW_STATUS_OK.
 */

/* A request with the next id of the library-wide counter (the first is 1; after 4294967295 the
   counter wraps to 0). A request refused for its size still uses up an id. Returns as the
   creation functions above. */
VORLIX_NW_API int32_t vorlix_nw_message_new_request(vorlix_nw_message** out, uint32_t command, uint32_t data_size,
                                                    const void* data);

/* A response to the request with request_id. Returns as the creation functions above. */
VORLIX_NW_API int32_t vorlix_nw_message_new_response(vorlix_nw_message** out, uint32_t request_id, uint32_t command,
                                                     uint32_t data_size, const void* data);

/* A response with the error flag set when error_code is not 0 (with 0 it is a plain response).
   Returns as the creation functions above. */
VORLIX_NW_API int32_t vorlix_nw_message_new_error_response(vorlix_nw_message** out, uint32_t request_id,
                                                           uint32_t command, uint16_t error_code, uint32_t data_size,
                                                           const void* data);

/* An event; its request id is 0. Returns as the creation functions above. */
VORLIX_NW_API int32_t vorlix_nw_message_new_event(vorlix_nw_message** out, uint32_t command, uint32_t data_size,
                                                  const void* data);

/* A new, independent copy of header and data, stored in *out; the caller owns it. Returns
   VORLIX_NW_STATUS_OK, VORLIX_NW_STATUS_NULL_OBJECT, VORLIX_NW_STATUS_NULL_ARGUMENT, or
   VORLIX_NW_STATUS_FAILED (*out unchanged) when memory runs out. */
VORLIX_NW_API int32_t vorlix_nw_message_copy(const vorlix_nw_message* message, vorlix_nw_message** out);

/* Frees a message that the caller owns. While the library is started it keeps freed message
   blocks for reuse by later messages, so that large messages do not take fresh pages each time,
   the oldest given back first; the last vorlix_nw_fini gives them all back, and a block freed
   while the library is not started goes back to the system at once. Current values: blocks of
   32 KiB to 128 MiB, at most 32 of them and 256 MiB in all. Returns
   VORLIX_NW_STATUS_NULL_OBJECT for a null message, else VORLIX_NW_STATUS_OK. */
VORLIX_NW_API int32_t vorlix_nw_message_delete(vorlix_nw_message* message);

/* The command into *out. Returns as every function that takes a message. */
VORLIX_NW_API int32_t vorlix_nw_message_command(const vorlix_nw_message* message, uint32_t* out);

/* The request id into *out. Returns as every function that takes a message. */
VORLIX_NW_API int32_t vorlix_nw_message_request_id(const vorlix_nw_message* message, uint32_t* out);

/* Writes 1 when the error flag is set, else 0. Returns as every function that takes a message. */
VORLIX_NW_API int32_t vorlix_nw_message_is_error(const vorlix_nw_message* message, uint8_t* out);

/* The error code into *out; 0 whenever the error flag is clear, whatever the header field holds.
   Returns as every function that takes a message. */
VORLIX_NW_API int32_t vorlix_nw_message_error_code(const vorlix_nw_message* message, uint16_t* out);

/* The type into *out: VORLIX_NW_TYPE_REQUEST, VORLIX_NW_TYPE_RESPONSE or VORLIX_NW_TYPE_EVENT (0
   only in a received message that carried it). Returns as every function that takes a message. */
VORLIX_NW_API int32_t vorlix_nw_message_get_type(const vorlix_nw_message* message, int32_t* out);

/* The priority into *out, 0 to 3 (VORLIX_NW_PRIORITY_HIGH to VORLIX_NW_PRIORITY_LOWEST); lower
   numbers are sent earlier. Returns as every function that takes a message. */
VORLIX_NW_API int32_t vorlix_nw_message_get_priority(const vorlix_nw_message* message, int32_t* out);

/* Keeps the two lowest bits of priority (so 4 gives 0 and -1 gives 3). Returns
   VORLIX_NW_STATUS_NULL_OBJECT for a null message, else VORLIX_NW_STATUS_OK. */
VORLIX_NW_API int32_t vorlix_nw_message_set_priority(vorlix_nw_message* message, int32_t priority);

/* The address of the first data byte into *out (just past the header when the message has no
   data). Returns as every function that takes a message. */
VORLIX_NW_API int32_t vorlix_nw_message_data(vorlix_nw_message* message, void** out);

/* The number of data bytes into *out. Returns as every function that takes a message. */
VORLIX_NW_API int32_t vorlix_nw_message_data_size(const vorlix_nw_message* message, uint32_t* out);

/* ---- Connections ------------------------------------------------------------------------- */
/*
 * A connection is one TCP connection carrying messages both ways. Servers hand new ones to their
 * new-connection callback, vorlix_nw_client_connect returns them; either way the handle belongs
 * to the caller, who frees it with vorlix_nw_connection_delete. Every function here returns
 * VORLIX_NW_STATUS_NULL_ARGUMENT for a null handle, may be called from any thread (callbacks of
 * the library included), and returns VORLIX_NW_STATUS_FAILED for a failure that has no code of
 * its own (memory running out, a failing lock).
 *
 * Sending: a message handed to a connection is written at once when nothing else is being
 * written, otherwise it waits in the queue of its priority. Whenever a write ends, the next
 * message comes from the first non-empty queue, VORLIX_NW_PRIORITY_HIGH first; within one
 * priority in order of handing over. VORLIX_NW_PRIORITY_LOWEST waits with VORLIX_NW_PRIORITY_LOW,
 * behind the messages already there. A message
 * being written is never interrupted. A write that fails (the peer went away) or is cut by
 * vorlix_nw_connection_stop halts sending for good, and the connection's socket is shut down, so
 * that the peer sees the end of the stream instead of waiting on a torn message; this is not
 * reported by itself, the read side reports a lost connection. A send call writes at most its own
 * message on the calling thread; messages queued meanwhile are written by the event loop.
 *
 * Receiving starts with vorlix_nw_connection_start once both callbacks are set. Messages of one
 * connection are handled one at a time in order of arrival, on the library's event-loop threads.
 * A response (VORLIX_NW_TYPE_RESPONSE, error responses included) whose request id matches a call
 * waiting for a response (see vorlix_nw_connection_send_message_and_wait_for_response) is that
 * call's answer; requests and events go their usual way whatever their request id. Otherwise
 * commands up to VORLIX_NW_LAST_LIBRARY_COMMAND are answered by the library: a request that the
 * library does not know gets an error response with VORLIX_NW_ERROR_UNKNOWN_COMMAND and the data
 * "Unknown command" (no terminating NUL), and other internal messages get no answer. Commands from
 * VORLIX_NW_FIRST_APPLICATION_COMMAND go to the message-received callback. A callback that
 * blocks holds up its own connection and one of the four threads.
 *
 * A peer that does not read: the answers that the library gives by itself (to ping, name and
 * refused requests) are bounded per connection. While they wait unwritten, currently from 1024
 * answers or 1 MiB (headers included) on, the connection reads nothing more from that peer; it
 * reads on once they are down to half, and to the end of the stream once sending has halted. So
 * such a peer also holds up what it sends after those requests (responses, events, application
 * messages, and the end of its stream, which is reported as a loss only once read). Messages that
 * the application hands over are never held back or bounded by this.
 *
 * Memory for what arrives: a message being received holds room for about 64 KiB plus twice the
 * data that has come so far, up to its data size, also when a block kept for reuse (see
 * vorlix_nw_message_delete) could hold all of it; so a header alone, whatever size it claims,
 * takes about 64 KiB until its data comes.
 *
 * Lifetime and user data:
 * - Delete a handle at any time, from any thread, callbacks included (the connection-lost
 *   callback may delete its own connection's handle). A call running on another thread with the
 *   same handle keeps the connection alive until it returns; a waiting call returns at once.
 * - vorlix_nw_connection_stop and vorlix_nw_connection_delete return only after a callback of
 *   that connection running on another thread has returned, so do not hold anything then that
 *   such a callback waits for. From inside the connection's own callback there is nothing to
 *   wait for. One exception: when the wait would close a ring of such waits (the callbacks of two
 *   connections stopping or deleting each other's connection at the same moment), the call that
 *   would close it returns without waiting, and the other callback may still be running.
 * - After vorlix_nw_connection_stop has returned the connection calls neither of its callbacks
 *   again (apart from the one that made the call, and the exception above), so their user data
 *   may be freed. A started connection that is
 *   not stopped goes on calling them, also after its handle is deleted, until the peer goes: its
 *   user data may be freed once the connection-lost callback has been called (from inside it
 *   included), or after a stop.
 * - A deleted connection's socket stays open only while something written on it has not yet
 *   been taken by the peer, or the peer is still sending, and no longer than
 *   vorlix_nw_connection_delete states; one with nothing left to deliver and nothing coming,
 *   such as one that never wrote to a peer that never sent, closes at once, with the end of the
 *   stream and no reset where it can. How many sockets wait so at once is bounded (see
 *   vorlix_nw_connection_delete); beyond it the one waiting longest is closed at once.
 * - The last vorlix_nw_fini stops every connection still alive and closes its socket, and
 *   closes at once the sockets of deleted connections that still wait for their peer (see
 *   vorlix_nw_connection_delete); what was written before reaches a peer that reads, unless the
 *   peer had sent more that was never read (the system then resets the connection). A handle
 *   kept past it may still be used and must still be deleted, which then only frees memory;
 *   nothing is sent or received on it any more.
 */

/* Sets the function called with every application message (command 256 or above) that no
   waiting call takes; the callee owns the message. It runs on an event-loop thread; exceptions
   thrown by it are ignored. The function and user_data are replaced together (a concurrent
   message sees the old pair or the new one) and take effect from the next message; null clears
   it, after which such messages are freed on arrival. Returns VORLIX_NW_STATUS_OK. */
VORLIX_NW_API int32_t vorlix_nw_connection_set_message_received_callback(vorlix_nw_connection* connection,
                                                                         vorlix_nw_message_received_callback callback,
                                                                         void* user_data);

/* Sets the function called, at most once and on an event-loop thread, when the peer closes,
   aborts or resets the connection, or sends a header that cannot be read (a data size above
   VORLIX_NW_MAX_DATA_SIZE); receiving has ended then. Not called after
   vorlix_nw_connection_stop. Replaced as one pair with user_data, like the message-received
   callback; null clears it. Returns VORLIX_NW_STATUS_OK. */
VORLIX_NW_API int32_t vorlix_nw_connection_set_connection_lost_callback(vorlix_nw_connection* connection,
                                                                        vorlix_nw_connection_lost_callback callback,
                                                                        void* user_data);

/* Starts receiving. VORLIX_NW_STATUS_CALLBACKS_NOT_SET while either callback is unset (nothing
   is read; call again once both are set). Receiving runs at most once per connection: a further
   start, and a start after vorlix_nw_connection_stop, returns VORLIX_NW_STATUS_OK and changes
   nothing. A started connection lives, reads and calls its callbacks until receiving ends, also
   after its handle is deleted, at the latest until the last vorlix_nw_fini. Returns
   VORLIX_NW_STATUS_OK unless VORLIX_NW_STATUS_CALLBACKS_NOT_SET. */
VORLIX_NW_API int32_t vorlix_nw_connection_start(vorlix_nw_connection* connection);

/* Cancels what is pending on the connection: receiving ends for good without calling the
   connection-lost callback, a write in progress halts sending (and shuts the socket down), and
   calls waiting for a response return VORLIX_NW_STATUS_NO_RESPONSE. No callback of the connection
   starts afterwards, and it returns only after a callback running on another thread has
   returned (see Lifetime above). Otherwise the socket stays open, and a connection with nothing
   being written still sends. Returns VORLIX_NW_STATUS_OK, also when nothing was pending. */
VORLIX_NW_API int32_t vorlix_nw_connection_stop(vorlix_nw_connection* connection);

/* Hands a message to the connection to be sent. A null message stays the caller's; otherwise the
   message belongs to the connection from the call on, whatever the status: the caller neither
   frees nor touches it again. Returns VORLIX_NW_STATUS_OK once the message is written or queued,
   VORLIX_NW_STATUS_NULL_ARGUMENT for a null message. */
VORLIX_NW_API int32_t vorlix_nw_connection_send_message(vorlix_nw_connection* connection, vorlix_nw_message* message);

/* The number of messages handed over and not yet completely written (the one being written
   included) into *message_count, and the sum of their data sizes modulo 2^32 (headers not
   counted) into *byte_count. Either pointer may be null, not both. The two values are read one
   after the other and may come from different moments. After sending has halted the counts fall
   only when waiting messages are removed with vorlix_nw_connection_remove_messages_from_queue;
   the message whose write failed stays counted. Returns VORLIX_NW_STATUS_OK,
   VORLIX_NW_STATUS_NULL_ARGUMENT when both are null. */
VORLIX_NW_API int32_t vorlix_nw_connection_get_queue_status(vorlix_nw_connection* connection, uint32_t* message_count,
                                                            uint32_t* byte_count);

/* Removes every waiting message whose command is one of the count entries of commands, from all
   three queues, and frees it; the rest keep their order. The message being written is never
   removed. A count of 0 removes nothing. Returns VORLIX_NW_STATUS_OK,
   VORLIX_NW_STATUS_NULL_ARGUMENT when commands is null, whatever count is. */
VORLIX_NW_API int32_t vorlix_nw_connection_remove_messages_from_queue(vorlix_nw_connection* connection,
                                                                      const uint32_t* commands, uint32_t count);

/* Frees the handle. It does not stop the connection: a started one goes on reading (see
   vorlix_nw_connection_start). Messages handed over and not yet written, queued or being
   written, are still written; when some are still unwritten a while after the delete (current
   value: 10 seconds), they are dropped, sending is shut down, and a connection still reading ends as a lost one. The
   connection goes when nothing is pending on it any more (immediately when it was never started,
   or stopped, and nothing is being written). When the peer has then acknowledged every byte
   written (at once, when nothing was ever written) and has stopped sending (nothing that it
   sent waits to be read, and it never sent, or sent nothing for the socket's retransmission
   time-out, at least 200 ms), the socket is closed at once, and the peer gets the end of the
   stream. Otherwise the socket is shut down for sending, so that the peer gets everything
   written, followed by the end of the stream; what the peer still sends is read and dropped, so
   that it gets no reset, and the socket is closed as soon as the peer has taken everything and
   stopped sending, or has ended its side, or with a reset after as long again, so a peer that
   never reads, or never stops sending, holds it no longer. At most a quarter of the process's soft limit on open descriptors (RLIMIT_NOFILE, as
   it stands when a socket starts to wait), and at least 16, of such sockets wait at once
   (current values); one more closes the one waiting longest at once, without a reset where it
   can (the system still sends what it holds to a peer that reads). Calls waiting for a response
   on it return VORLIX_NW_STATUS_NO_RESPONSE. It returns only after a callback of the
   connection running on another thread has returned (see Lifetime above). Returns
   VORLIX_NW_STATUS_OK. */
VORLIX_NW_API int32_t vorlix_nw_connection_delete(vorlix_nw_connection* connection);

/* Sends request and blocks the calling thread until the peer's response (VORLIX_NW_TYPE_RESPONSE;
   an error response counts as a response) with the same request id arrives or timeout seconds
   have passed.
   The time-out is rounded to whole milliseconds, halves away from zero, counted from the call and
   measured on a monotonic clock, so setting the system clock neither shortens nor lengthens it. A
   time-out of 0 or below (or NaN) returns at once unless the answer is already there; +infinity,
   or one too large for the clock, waits until the answer comes. The wait ends at once, without a
   response, when no answer can come any more: the connection is lost, stopped or its handle
   deleted, receiving ends, or sending has halted.
   Called from a callback of the same connection it can only end by its time-out (or the end of
   the connection), since that connection handles nothing while its callback runs. On a
   connection that was never started nothing is read, so no answer can come: the wait ends by
   its time-out, unless a stop, the delete, a failed write or the last vorlix_nw_fini ends it
   first. While no more callers wait at once than the processors that the library's four threads
   leave over, the calling thread watches for the answer for a short while, busy, before it
   sleeps (current value: up to 100 microseconds); beyond that it sleeps at once. The processors
   counted are those the process may run on: its affinity mask (as taskset sets it) when the
   first wait is made, fewer when its control group's CPU quota allows less time than that.
   With request and response not null the request belongs to the library whatever the status,
   and stays queued after a time-out. Returns VORLIX_NW_STATUS_OK with the response in *response
   (the caller owns it), VORLIX_NW_STATUS_NO_RESPONSE with *response set to null, or
   VORLIX_NW_STATUS_NULL_ARGUMENT when request or response is null (nothing is sent, the request
   stays the caller's and *response keeps its value). */
VORLIX_NW_API int32_t vorlix_nw_connection_send_message_and_wait_for_response(vorlix_nw_connection* connection,
                                                                              vorlix_nw_message* request,
                                                                              vorlix_nw_message** response,
                                                                              double timeout);

/* ---- Servers ----------------------------------------------------------------------------- */
/*
 * A server listens on one numeric address and port and hands every peer it accepts to its
 * new-connection callback as a new connection handle. It accepts one peer at a time: the next one
 * is taken only after the callback has returned, and peers that connect meanwhile wait in the
 * system's listen backlog. The connections of a server answer two library commands themselves,
 * whatever the message's type: VORLIX_NW_COMMAND_PING with an empty response and
 * VORLIX_NW_COMMAND_SERVER_NAME with a response whose data is the server's name (no terminating
 * NUL); the other library commands are refused like on every connection. The connections live
 * on independently of their server: they keep working, name included, after the server is
 * deleted.
 */

/* Makes a server named name (copied) that listens on address and port (host order). address is a
   numeric IPv6 address (a scope such as "fe80::1%eth0" included), tried first, or a numeric IPv4
   address; host names, and the empty text, are not supported. An IPv4 address listens on IPv4
   only; an IPv6 address also takes IPv4 peers where the system has dual-stack sockets (so "::"
   means every interface of both families). The address is reused (a port whose earlier
   connections are still closing can be taken), and port 0 lets the system choose a port, which
   this interface offers no way to learn. Nothing is accepted before vorlix_nw_server_start. The
   caller owns the new server and frees it with vorlix_nw_server_delete before the last
   vorlix_nw_fini.
   Returns VORLIX_NW_STATUS_OK with the server in *out; VORLIX_NW_STATUS_NULL_ARGUMENT when out is
   null; VORLIX_NW_STATUS_FAILED, with *out unchanged and nothing left open or allocated, when
   name or address is null or not numeric, the library is not started, or the port cannot be
   bound or listened on. */
VORLIX_NW_API int32_t vorlix_nw_server_new_ipv4(vorlix_nw_server** out, const char* name, const char* address,
                                                uint16_t port);

/* Sets the function called, on an event-loop thread, with each accepted peer; the callee owns the
   new handle (the connection is idle: set its callbacks and start it). No lock of the server is
   held while it runs, so it may set the callback again or delete the server. The function and
   data are replaced together (a peer accepted meanwhile sees the old pair or the new one) and take
   effect from the next peer. Null is accepted: while no function is set, accepted peers are
   closed at once, or once they have stopped sending, with the end of the stream and no reset
   where it can (what they sent is dropped); so is the connection of a handle that the function
   deletes before anything was written on it (see vorlix_nw_connection_delete). data may be freed once
   vorlix_nw_server_delete has returned, except in the one case stated there; after a
   replacement, the old data may still be in use by a call that had begun. Returns
   VORLIX_NW_STATUS_NULL_OBJECT when server is null. */
VORLIX_NW_API int32_t vorlix_nw_server_set_new_connection_callback(vorlix_nw_server* server,
                                                                   vorlix_nw_new_connection_callback callback,
                                                                   void* data);

/* Starts accepting; from then on the server accepts until it is deleted. A further call changes
   nothing. An accept that the system fails does not end accepting, and is not reported: the
   server tries again at once, or after a short pause when the system has run out of descriptors
   or memory (the peer waits in the listen backlog meanwhile).
   Returns VORLIX_NW_STATUS_NULL_OBJECT when server is null, else VORLIX_NW_STATUS_OK. */
VORLIX_NW_API int32_t vorlix_nw_server_start(vorlix_nw_server* server);

/* Closes the server's port and frees the server; the connections it handed out are not touched.
   Safe at any moment and on any thread, also while a peer is being accepted and from inside the
   server's own callback (the handle just received stays valid). Once it has returned the port
   can be taken again and the server calls its callback no more.
   While the server's callback runs on another thread, it waits for that call to return, so that
   the callback's data may be freed as soon as it has returned; do not hold anything then that
   the callback waits for. It waits for nothing else. From inside the server's own callback
   there is nothing to wait for: the call under way is the caller's own, and its data stays in
   use until it returns. One exception: when the wait would close a ring of such waits (the
   callbacks of two servers deleting each other's server at the same moment), the deletion that
   would close it returns without waiting, and the other server's callback may still be running:
   keep its data until that call has returned.
   Returns VORLIX_NW_STATUS_NULL_OBJECT when server is null, else VORLIX_NW_STATUS_OK. */
VORLIX_NW_API int32_t vorlix_nw_server_delete(vorlix_nw_server* server);

/* ---- Client ------------------------------------------------------------------------------ */

/* Connects to a server and stores the new connection's handle in *out; the caller owns it and
   frees it with vorlix_nw_connection_delete before the last vorlix_nw_fini. The connection is
   idle: set its callbacks and start it before anything is read (messages sent before are written
   at once). Its side of the connection answers every library request (ping and name included)
   with the "Unknown command" error response.
   address is "host", "host:service" or ":service": the text is split at its first colon and
   everything after it is the service, a port number or a service name that the system knows;
   without a colon the port is VORLIX_NW_DEFAULT_PORT. The host is a host name or a numeric IPv4
   address; an empty host means the local loopback addresses, and an IPv6 literal cannot be given
   (it is cut at its first colon). The resolved addresses, of the families that the machine has
   configured, are tried in the resolver's order. The call blocks the calling thread for the
   resolution and each attempt; the library adds no time-out of its own, so an address that does
   not answer holds the caller for the system's connection time-out. Safe from several threads at once; called
   from a callback, it holds up one of the library's four threads meanwhile.
   Returns VORLIX_NW_STATUS_OK with the connection in *out; VORLIX_NW_STATUS_NULL_ARGUMENT when
   out is null (nothing is done); VORLIX_NW_STATUS_FAILED, with null in *out and nothing left
   open, when address is null, the library is not started, the host or service does not resolve
   (an empty service after the colon is port 0, which no server takes), or every address
   refuses. */
VORLIX_NW_API int32_t vorlix_nw_client_connect(vorlix_nw_connection** out, const char* address);

/* ---- Discovery server -------------------------------------------------------------------- */
/*
 * A discovery responder listens on one UDP port on every IPv4 interface and answers each
 * datagram of exactly VORLIX_NW_DISCOVERY_QUERY (no terminating NUL) with one datagram holding the
 * bytes of its name (no NUL; an empty name gives an empty datagram), sent from its port to the
 * address and port that the query came from, also when the query was a broadcast. Any other
 * datagram gets no answer; only its first 16 bytes are read, so a longer one never matches.
 * Queries are answered one after another. A responder needs and calls no callbacks; its work runs
 * on the library's event-loop threads. A receive or reply that the system fails is not reported
 * and does not end the responder: it listens again at once, or after a short pause when the
 * system has run out of descriptors or memory.
 */

/* Makes a responder that answers with a copy of name, on port (host order) of every IPv4
   interface. No socket option is set, so a port that another socket holds cannot be taken. Port 0
   lets the system choose one, which this interface offers no way to learn. The caller owns the
   new responder and frees it with vorlix_nw_discovery_server_delete before the last
   vorlix_nw_fini.
   Returns VORLIX_NW_STATUS_OK with the responder in *out; VORLIX_NW_STATUS_NULL_ARGUMENT when out
   is null; VORLIX_NW_STATUS_FAILED, with *out unchanged and nothing left open or allocated, when
   name is null, the library is not started, or the port cannot be bound. */
VORLIX_NW_API int32_t vorlix_nw_discovery_server_new(vorlix_nw_discovery_server** out, const char* name, uint16_t port);

/* Closes the responder's port and frees the responder. Safe while a query is being received or
   answered, and from any thread, callbacks of the library included; it does not wait for the
   event loop. Once it has returned nothing more is sent and the port can be taken again.
   Returns VORLIX_NW_STATUS_NULL_OBJECT when server is null, else VORLIX_NW_STATUS_OK. */
VORLIX_NW_API int32_t vorlix_nw_discovery_server_delete(vorlix_nw_discovery_server* server);

#ifdef __cplusplus
}
#endif

#endif
