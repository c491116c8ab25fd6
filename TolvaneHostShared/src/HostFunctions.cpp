/*
 * Supplies the table of library entry points that the rest of the binding calls through. The first
 * table holds the linked library's functions, and tests can publish replacements. Readers take the
 * current table with an atomic load and no lock, while setHostFunctionsForTesting appends under
 * tablesMutex and then swaps the pointer. A reference from hostFunctions therefore stays valid
 * after a swap but keeps naming the older table.
 */
#include "TolvaneHostShared/HostFunctions.hpp"

#include <atomic>
#include <deque>
#include <mutex>

#include "Foundation/NoDestructor.hpp"

namespace tolvane {

// Expected checksums, fixed at build time. checkContract compares entry i with the result of
// checksums[i] in the function table, so both lists must keep the same order and length;
// exchanging two entries with different values in one list alone is reported as a mismatch.
const uint16_t kBindingChecksums[21] = {
    TOLVANE_HOST_CHECKSUM_INIT_LOGGER,
    TOLVANE_HOST_CHECKSUM_SHUTDOWN_LOGGER,
    TOLVANE_HOST_CHECKSUM_SHUTDOWN_COORDINATOR_RUNTIME,
    TOLVANE_HOST_CHECKSUM_COORDINATOR_GET_STATE,
    TOLVANE_HOST_CHECKSUM_COORDINATOR_SEND,
    TOLVANE_HOST_CHECKSUM_COORDINATOR_START,
    TOLVANE_HOST_CHECKSUM_COORDINATOR_STOP,
    TOLVANE_HOST_CHECKSUM_EVENT_HANDLER_ON_BACKEND_LOG,
    TOLVANE_HOST_CHECKSUM_EVENT_HANDLER_ON_BACKEND_PERFORMANCE_LOG,
    TOLVANE_HOST_CHECKSUM_EVENT_HANDLER_ON_FAILURE,
    TOLVANE_HOST_CHECKSUM_EVENT_HANDLER_ON_REQUEST,
    TOLVANE_HOST_CHECKSUM_EVENT_HANDLER_ON_NOTIFICATION,
    TOLVANE_HOST_CHECKSUM_LOG_HANDLER_ON_LOG,
    TOLVANE_HOST_CHECKSUM_LOG_HANDLER_ON_PANIC,
    TOLVANE_HOST_CHECKSUM_SENTRY_CLIENT_ADD_BREADCRUMB,
    TOLVANE_HOST_CHECKSUM_SENTRY_CLIENT_SET_USER_ID,
    TOLVANE_HOST_CHECKSUM_SENTRY_CLIENT_TEST_CRASH,
    TOLVANE_HOST_CHECKSUM_SENTRY_CLIENT_TEST_ERROR,
    TOLVANE_HOST_CHECKSUM_SENTRY_CLIENT_TEST_PANIC,
    TOLVANE_HOST_CHECKSUM_COORDINATOR_NEW,
    TOLVANE_HOST_CHECKSUM_SENTRY_CLIENT_NEW,
};

// The fields are filled by position, so this order must follow the member order of HostFunctions.
// Where two members share a signature, exchanging them would still compile and call the wrong
// function.
HostFunctions libraryHostFunctions() {
  return HostFunctions{
      tolvane_host_contract_version,
      {
          tolvane_host_checksum_init_logger,
          tolvane_host_checksum_shutdown_logger,
          tolvane_host_checksum_shutdown_coordinator_runtime,
          tolvane_host_checksum_coordinator_get_state,
          tolvane_host_checksum_coordinator_send,
          tolvane_host_checksum_coordinator_start,
          tolvane_host_checksum_coordinator_stop,
          tolvane_host_checksum_event_handler_on_backend_log,
          tolvane_host_checksum_event_handler_on_backend_performance_log,
          tolvane_host_checksum_event_handler_on_failure,
          tolvane_host_checksum_event_handler_on_request,
          tolvane_host_checksum_event_handler_on_notification,
          tolvane_host_checksum_log_handler_on_log,
          tolvane_host_checksum_log_handler_on_panic,
          tolvane_host_checksum_sentry_client_add_breadcrumb,
          tolvane_host_checksum_sentry_client_set_user_id,
          tolvane_host_checksum_sentry_client_test_crash,
          tolvane_host_checksum_sentry_client_test_error,
          tolvane_host_checksum_sentry_client_test_panic,
          tolvane_host_checksum_coordinator_new,
          tolvane_host_checksum_sentry_client_new,
      },
      tolvane_host_buffer_from_bytes,
      tolvane_host_buffer_free,
      tolvane_host_register_event_handler_vtable,
      tolvane_host_register_log_handler_vtable,
      tolvane_host_future_poll_buffer,
      tolvane_host_future_complete_buffer,
      tolvane_host_future_free_buffer,
      tolvane_host_future_poll_void,
      tolvane_host_future_complete_void,
      tolvane_host_future_free_void,
      tolvane_host_coordinator_new,
      tolvane_host_coordinator_clone,
      tolvane_host_coordinator_free,
      tolvane_host_coordinator_get_state,
      tolvane_host_coordinator_send,
      tolvane_host_coordinator_start,
      tolvane_host_coordinator_stop,
      tolvane_host_sentry_client_new,
      tolvane_host_sentry_client_clone,
      tolvane_host_sentry_client_free,
      tolvane_host_sentry_client_add_breadcrumb,
      tolvane_host_sentry_client_set_user_id,
      tolvane_host_sentry_client_test_crash,
      tolvane_host_sentry_client_test_error,
      tolvane_host_sentry_client_test_panic,
      tolvane_host_event_handler_clone,
      tolvane_host_event_handler_free,
      tolvane_host_event_handler_on_backend_log,
      tolvane_host_event_handler_on_backend_performance_log,
      tolvane_host_event_handler_on_failure,
      tolvane_host_event_handler_on_request,
      tolvane_host_event_handler_on_notification,
      tolvane_host_log_handler_clone,
      tolvane_host_log_handler_free,
      tolvane_host_log_handler_on_log,
      tolvane_host_log_handler_on_panic,
      tolvane_host_init_logger,
      tolvane_host_shutdown_logger,
      tolvane_host_shutdown_coordinator_runtime,
  };
}

namespace {

// Every table ever published stays allocated (a call on another thread may
// still read an old one); the one in use is published atomically. The list
// is never destroyed: a pool thread may still call into the library while
// the process exits.
std::mutex tablesMutex;
// A deque is needed because push_back leaves references to existing elements valid; a vector could
// move the tables while current() points at one. The library's table is the first element.
std::deque<HostFunctions>& tables() {
  static Foundation::NoDestructor<std::deque<HostFunctions>> all({libraryHostFunctions()});
  return *all;
}

// Starts at the library's table. The local static is initialised on first use, so a call from
// another file's static initialiser also finds a table.
std::atomic<const HostFunctions*>& current() {
  static std::atomic<const HostFunctions*> table{&tables().front()};
  return table;
}

}  // namespace

// The acquire load pairs with the release store in setHostFunctionsForTesting, so a thread that
// sees a new pointer also sees that table's contents. Two calls may return different tables around
// a swap; code that needs one consistent table must keep a single reference, as checkContract
// does.
const HostFunctions& hostFunctions() { return *current().load(std::memory_order_acquire); }

// Copies the table, so the caller's own need not outlive the call. The contract check runs once
// per process, against the table in use at that time, and is not repeated here.
void setHostFunctionsForTesting(const HostFunctions& functions) {
  std::lock_guard lock(tablesMutex);
  // Append first, publish second: the pointer must not lead to a table that is still being copied.
  tables().push_back(functions);
  current().store(&tables().back(), std::memory_order_release);
}

}  // namespace tolvane
