/* The C interface of the core library tolvane_host.
 *
 * Shared by the library and by the binding layer that calls it. Every value
 * that is not a fixed-width number crosses as a library-owned byte buffer;
 * calls that can fail fill a call status; objects are named by 64-bit handles
 * (the library mints even handles, the application odd ones); asynchronous
 * operations return futures that the application polls.
 *
 * Threads: every function may be called from any thread. The library calls
 * back (future continuations, the two callback tables, foreign-future frees)
 * on threads of its own and never while it holds one of its locks. */
#ifndef TOLVANE_HOST_H
#define TOLVANE_HOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TOLVANE_HOST_EXPORT __attribute__((visibility("default")))

/* The interface's version and one checksum per exported operation. A binding
 * built with other values must not call the library. */
#define TOLVANE_HOST_CONTRACT_VERSION 26u
#define TOLVANE_HOST_CHECKSUM_INIT_LOGGER 0x2F61u
#define TOLVANE_HOST_CHECKSUM_SHUTDOWN_LOGGER 0x8D13u
#define TOLVANE_HOST_CHECKSUM_SHUTDOWN_COORDINATOR_RUNTIME 0x4C0Au
#define TOLVANE_HOST_CHECKSUM_COORDINATOR_GET_STATE 0x71B5u
#define TOLVANE_HOST_CHECKSUM_COORDINATOR_SEND 0xE2C9u
#define TOLVANE_HOST_CHECKSUM_COORDINATOR_START 0x1F07u
#define TOLVANE_HOST_CHECKSUM_COORDINATOR_STOP 0xB356u
#define TOLVANE_HOST_CHECKSUM_EVENT_HANDLER_ON_BACKEND_LOG 0x5A98u
#define TOLVANE_HOST_CHECKSUM_EVENT_HANDLER_ON_BACKEND_PERFORMANCE_LOG 0x0C4Eu
#define TOLVANE_HOST_CHECKSUM_EVENT_HANDLER_ON_FAILURE 0xD7A2u
#define TOLVANE_HOST_CHECKSUM_EVENT_HANDLER_ON_REQUEST 0x3E6Bu
#define TOLVANE_HOST_CHECKSUM_EVENT_HANDLER_ON_NOTIFICATION 0x9B14u
#define TOLVANE_HOST_CHECKSUM_LOG_HANDLER_ON_LOG 0x66F0u
#define TOLVANE_HOST_CHECKSUM_LOG_HANDLER_ON_PANIC 0xA829u
#define TOLVANE_HOST_CHECKSUM_SENTRY_CLIENT_ADD_BREADCRUMB 0x13D5u
#define TOLVANE_HOST_CHECKSUM_SENTRY_CLIENT_SET_USER_ID 0xC48Eu
#define TOLVANE_HOST_CHECKSUM_SENTRY_CLIENT_TEST_CRASH 0x2B7Cu
#define TOLVANE_HOST_CHECKSUM_SENTRY_CLIENT_TEST_ERROR 0x85E1u
#define TOLVANE_HOST_CHECKSUM_SENTRY_CLIENT_TEST_PANIC 0x4F39u
#define TOLVANE_HOST_CHECKSUM_COORDINATOR_NEW 0xF06Du
#define TOLVANE_HOST_CHECKSUM_SENTRY_CLIENT_NEW 0x7A42u

/* A byte block allocated and freed by the library. */
typedef struct TolvaneHostBuffer {
  uint64_t capacity;
  uint64_t len;
  uint8_t* data;
} TolvaneHostBuffer;

/* Bytes that the caller owns, copied by the library into a new buffer. */
typedef struct TolvaneHostByteView {
  int32_t len;
  const uint8_t* data;
} TolvaneHostByteView;

/* Status codes of a call. */
#define TOLVANE_HOST_CALL_SUCCESS 0
#define TOLVANE_HOST_CALL_ERROR 1      /* declared error, coded in errorBuf */
#define TOLVANE_HOST_CALL_UNEXPECTED 2 /* unexpected error, UTF-8 message in errorBuf (may be empty) */
#define TOLVANE_HOST_CALL_CANCELLED 3

typedef struct TolvaneHostCallStatus {
  int8_t code;
  TolvaneHostBuffer errorBuf;
} TolvaneHostCallStatus;

typedef uint64_t TolvaneHostFuture;

/* Poll results handed to a continuation. */
#define TOLVANE_HOST_POLL_READY 0
#define TOLVANE_HOST_POLL_MAYBE_READY 1

typedef void (*TolvaneHostFutureContinuation)(uint64_t continuationHandle, int8_t pollResult);

/* What the application returns for an asynchronous callback. */
typedef void (*TolvaneHostForeignFutureFree)(uint64_t handle);
typedef struct TolvaneHostForeignFuture {
  uint64_t handle;
  TolvaneHostForeignFutureFree free;
} TolvaneHostForeignFuture;

/* What the application hands to the completion of an asynchronous callback. */
typedef struct TolvaneHostForeignFutureResultBuffer {
  TolvaneHostBuffer returnValue;
  TolvaneHostCallStatus callStatus;
} TolvaneHostForeignFutureResultBuffer;
typedef void (*TolvaneHostForeignFutureCompleteBuffer)(uint64_t callbackData,
                                                       TolvaneHostForeignFutureResultBuffer result);

/* The application's event handler: the library calls these for the
 * application objects (odd handles) that it was given. */
typedef struct TolvaneHostEventHandlerVTable {
  void (*free)(uint64_t handle);
  uint64_t (*clone)(uint64_t handle);
  void (*onBackendLog)(uint64_t handle, TolvaneHostBuffer level, TolvaneHostBuffer message, void* returnValue,
                       TolvaneHostCallStatus* status);
  void (*onBackendPerformanceLog)(uint64_t handle, TolvaneHostBuffer line, TolvaneHostBuffer timestamp,
                                  void* returnValue, TolvaneHostCallStatus* status);
  void (*onFailure)(uint64_t handle, void* returnValue, TolvaneHostCallStatus* status);
  void (*onRequest)(uint64_t handle, TolvaneHostBuffer uuid, TolvaneHostBuffer method, TolvaneHostBuffer destination,
                    TolvaneHostBuffer data, TolvaneHostForeignFutureCompleteBuffer complete, uint64_t callbackData,
                    TolvaneHostForeignFuture* future);
  void (*onNotification)(uint64_t handle, TolvaneHostBuffer method, TolvaneHostBuffer data,
                         TolvaneHostBuffer destinations, void* returnValue, TolvaneHostCallStatus* status);
} TolvaneHostEventHandlerVTable;

/* The application's log handler. */
typedef struct TolvaneHostLogHandlerVTable {
  void (*free)(uint64_t handle);
  uint64_t (*clone)(uint64_t handle);
  void (*onLog)(uint64_t handle, TolvaneHostBuffer level, TolvaneHostBuffer message, void* returnValue,
                TolvaneHostCallStatus* status);
  void (*onPanic)(uint64_t handle, TolvaneHostBuffer message, void* returnValue, TolvaneHostCallStatus* status);
} TolvaneHostLogHandlerVTable;

/* Contract. */
TOLVANE_HOST_EXPORT uint32_t tolvane_host_contract_version(void);
TOLVANE_HOST_EXPORT uint16_t tolvane_host_checksum_init_logger(void);
TOLVANE_HOST_EXPORT uint16_t tolvane_host_checksum_shutdown_logger(void);
TOLVANE_HOST_EXPORT uint16_t tolvane_host_checksum_shutdown_coordinator_runtime(void);
TOLVANE_HOST_EXPORT uint16_t tolvane_host_checksum_coordinator_get_state(void);
TOLVANE_HOST_EXPORT uint16_t tolvane_host_checksum_coordinator_send(void);
TOLVANE_HOST_EXPORT uint16_t tolvane_host_checksum_coordinator_start(void);
TOLVANE_HOST_EXPORT uint16_t tolvane_host_checksum_coordinator_stop(void);
TOLVANE_HOST_EXPORT uint16_t tolvane_host_checksum_event_handler_on_backend_log(void);
TOLVANE_HOST_EXPORT uint16_t tolvane_host_checksum_event_handler_on_backend_performance_log(void);
TOLVANE_HOST_EXPORT uint16_t tolvane_host_checksum_event_handler_on_failure(void);
TOLVANE_HOST_EXPORT uint16_t tolvane_host_checksum_event_handler_on_request(void);
TOLVANE_HOST_EXPORT uint16_t tolvane_host_checksum_event_handler_on_notification(void);
TOLVANE_HOST_EXPORT uint16_t tolvane_host_checksum_log_handler_on_log(void);
TOLVANE_HOST_EXPORT uint16_t tolvane_host_checksum_log_handler_on_panic(void);
TOLVANE_HOST_EXPORT uint16_t tolvane_host_checksum_sentry_client_add_breadcrumb(void);
TOLVANE_HOST_EXPORT uint16_t tolvane_host_checksum_sentry_client_set_user_id(void);
TOLVANE_HOST_EXPORT uint16_t tolvane_host_checksum_sentry_client_test_crash(void);
TOLVANE_HOST_EXPORT uint16_t tolvane_host_checksum_sentry_client_test_error(void);
TOLVANE_HOST_EXPORT uint16_t tolvane_host_checksum_sentry_client_test_panic(void);
TOLVANE_HOST_EXPORT uint16_t tolvane_host_checksum_coordinator_new(void);
TOLVANE_HOST_EXPORT uint16_t tolvane_host_checksum_sentry_client_new(void);

/* Buffers. */
TOLVANE_HOST_EXPORT TolvaneHostBuffer tolvane_host_buffer_from_bytes(TolvaneHostByteView bytes,
                                                                     TolvaneHostCallStatus* status);
TOLVANE_HOST_EXPORT void tolvane_host_buffer_free(TolvaneHostBuffer buffer, TolvaneHostCallStatus* status);

/* Callback tables; registered once each, kept for the life of the process. */
TOLVANE_HOST_EXPORT void tolvane_host_register_event_handler_vtable(const TolvaneHostEventHandlerVTable* vtable);
TOLVANE_HOST_EXPORT void tolvane_host_register_log_handler_vtable(const TolvaneHostLogHandlerVTable* vtable);

/* Futures: a poll calls the continuation exactly once; complete hands over the
 * result and its status once; free is called once and drops what is still
 * pending. */
TOLVANE_HOST_EXPORT void tolvane_host_future_poll_buffer(TolvaneHostFuture future,
                                                         TolvaneHostFutureContinuation continuation,
                                                         uint64_t continuationHandle);
TOLVANE_HOST_EXPORT TolvaneHostBuffer tolvane_host_future_complete_buffer(TolvaneHostFuture future,
                                                                          TolvaneHostCallStatus* status);
TOLVANE_HOST_EXPORT void tolvane_host_future_free_buffer(TolvaneHostFuture future);
TOLVANE_HOST_EXPORT void tolvane_host_future_poll_void(TolvaneHostFuture future,
                                                       TolvaneHostFutureContinuation continuation,
                                                       uint64_t continuationHandle);
TOLVANE_HOST_EXPORT void tolvane_host_future_complete_void(TolvaneHostFuture future, TolvaneHostCallStatus* status);
TOLVANE_HOST_EXPORT void tolvane_host_future_free_void(TolvaneHostFuture future);

/* Coordinator. */
TOLVANE_HOST_EXPORT uint64_t tolvane_host_coordinator_new(TolvaneHostBuffer config, uint64_t eventHandler,
                                                          TolvaneHostCallStatus* status);
TOLVANE_HOST_EXPORT uint64_t tolvane_host_coordinator_clone(uint64_t handle, TolvaneHostCallStatus* status);
TOLVANE_HOST_EXPORT void tolvane_host_coordinator_free(uint64_t handle, TolvaneHostCallStatus* status);
TOLVANE_HOST_EXPORT TolvaneHostFuture tolvane_host_coordinator_get_state(uint64_t handle);
TOLVANE_HOST_EXPORT TolvaneHostFuture tolvane_host_coordinator_send(uint64_t handle, TolvaneHostBuffer target,
                                                                    TolvaneHostBuffer method, TolvaneHostBuffer data,
                                                                    TolvaneHostBuffer timeout, TolvaneHostBuffer trace);
TOLVANE_HOST_EXPORT TolvaneHostFuture tolvane_host_coordinator_start(uint64_t handle);
TOLVANE_HOST_EXPORT TolvaneHostFuture tolvane_host_coordinator_stop(uint64_t handle);

/* Crash-report client (keeps breadcrumbs and events locally). */
TOLVANE_HOST_EXPORT uint64_t tolvane_host_sentry_client_new(TolvaneHostBuffer dsn, TolvaneHostBuffer release,
                                                            TolvaneHostBuffer environment, int8_t debug,
                                                            int8_t embeddedNode, double sampleRate,
                                                            double tracesSampleRate, TolvaneHostBuffer redactions,
                                                            TolvaneHostCallStatus* status);
TOLVANE_HOST_EXPORT uint64_t tolvane_host_sentry_client_clone(uint64_t handle, TolvaneHostCallStatus* status);
TOLVANE_HOST_EXPORT void tolvane_host_sentry_client_free(uint64_t handle, TolvaneHostCallStatus* status);
TOLVANE_HOST_EXPORT void tolvane_host_sentry_client_add_breadcrumb(uint64_t handle, TolvaneHostBuffer message,
                                                                   TolvaneHostBuffer level, TolvaneHostBuffer timestamp,
                                                                   TolvaneHostBuffer category,
                                                                   TolvaneHostCallStatus* status);
TOLVANE_HOST_EXPORT void tolvane_host_sentry_client_set_user_id(uint64_t handle, TolvaneHostBuffer userId,
                                                                TolvaneHostCallStatus* status);
TOLVANE_HOST_EXPORT void tolvane_host_sentry_client_test_crash(uint64_t handle, TolvaneHostCallStatus* status);
TOLVANE_HOST_EXPORT void tolvane_host_sentry_client_test_error(uint64_t handle, TolvaneHostCallStatus* status);
TOLVANE_HOST_EXPORT void tolvane_host_sentry_client_test_panic(uint64_t handle, TolvaneHostCallStatus* status);

/* Event and log handlers implemented inside the library (even handles). */
TOLVANE_HOST_EXPORT uint64_t tolvane_host_event_handler_clone(uint64_t handle, TolvaneHostCallStatus* status);
TOLVANE_HOST_EXPORT void tolvane_host_event_handler_free(uint64_t handle, TolvaneHostCallStatus* status);
TOLVANE_HOST_EXPORT void tolvane_host_event_handler_on_backend_log(uint64_t handle, TolvaneHostBuffer level,
                                                                   TolvaneHostBuffer message,
                                                                   TolvaneHostCallStatus* status);
TOLVANE_HOST_EXPORT void tolvane_host_event_handler_on_backend_performance_log(uint64_t handle, TolvaneHostBuffer line,
                                                                               TolvaneHostBuffer timestamp,
                                                                               TolvaneHostCallStatus* status);
TOLVANE_HOST_EXPORT void tolvane_host_event_handler_on_failure(uint64_t handle, TolvaneHostCallStatus* status);
TOLVANE_HOST_EXPORT TolvaneHostFuture tolvane_host_event_handler_on_request(uint64_t handle, TolvaneHostBuffer uuid,
                                                                            TolvaneHostBuffer method,
                                                                            TolvaneHostBuffer destination,
                                                                            TolvaneHostBuffer data);
TOLVANE_HOST_EXPORT void tolvane_host_event_handler_on_notification(uint64_t handle, TolvaneHostBuffer method,
                                                                    TolvaneHostBuffer data,
                                                                    TolvaneHostBuffer destinations,
                                                                    TolvaneHostCallStatus* status);
TOLVANE_HOST_EXPORT uint64_t tolvane_host_log_handler_clone(uint64_t handle, TolvaneHostCallStatus* status);
TOLVANE_HOST_EXPORT void tolvane_host_log_handler_free(uint64_t handle, TolvaneHostCallStatus* status);
TOLVANE_HOST_EXPORT void tolvane_host_log_handler_on_log(uint64_t handle, TolvaneHostBuffer level,
                                                         TolvaneHostBuffer message, TolvaneHostCallStatus* status);
TOLVANE_HOST_EXPORT void tolvane_host_log_handler_on_panic(uint64_t handle, TolvaneHostBuffer message,
                                                           TolvaneHostCallStatus* status);

/* Logger and runtime. */
TOLVANE_HOST_EXPORT int8_t tolvane_host_init_logger(uint64_t logHandler, int8_t verbose, TolvaneHostCallStatus* status);
TOLVANE_HOST_EXPORT void tolvane_host_shutdown_logger(TolvaneHostCallStatus* status);
TOLVANE_HOST_EXPORT void tolvane_host_shutdown_coordinator_runtime(TolvaneHostBuffer timeout,
                                                                   TolvaneHostCallStatus* status);

/* Test support: counts of what is alive, a wait for the library's own work to
 * settle, and library-implemented handlers that record what they receive. */
TOLVANE_HOST_EXPORT uint64_t tolvane_host_testing_live_buffers(void);
TOLVANE_HOST_EXPORT uint64_t tolvane_host_testing_live_handles(void);
TOLVANE_HOST_EXPORT uint64_t tolvane_host_testing_live_futures(void);
/* Waits up to timeoutSeconds until no coordinator is being torn down and no
 * callback is queued or running; returns 1 when settled, 0 on time-out. */
TOLVANE_HOST_EXPORT int8_t tolvane_host_testing_wait_idle(double timeoutSeconds);
TOLVANE_HOST_EXPORT uint64_t tolvane_host_testing_recording_event_handler_new(TolvaneHostCallStatus* status);
TOLVANE_HOST_EXPORT uint64_t tolvane_host_testing_recording_log_handler_new(TolvaneHostCallStatus* status);
/* Returns what a recording handler or a crash-report client received, one
 * line per call, as bare UTF-8. */
TOLVANE_HOST_EXPORT TolvaneHostBuffer tolvane_host_testing_record(uint64_t handle, TolvaneHostCallStatus* status);

#ifdef __cplusplus
}
#endif

#endif /* TOLVANE_HOST_H */
