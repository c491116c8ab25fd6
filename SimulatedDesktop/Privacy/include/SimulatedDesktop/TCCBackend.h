/* The C boundary between the privacy-decision stand-in library and the
   simulated desktop: the library exports the two functions the system looks
   up at run time ("TCCAccessPreflight", "TCCAccessRequest") and forwards
   each to the backend the simulated side hands it. C has no blocks, so the
   request takes a completion function and its context. Plain C types only,
   so the library links nothing of the system. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A request's completion: the caller's context and whether access was
   granted. Called on any thread, never inside the request call. */
typedef void (*TCCAccessRequestCompletion)(void* context, bool granted);

/* The library's two functions, as the system resolves them: the service
   name, the options (always null here) and, for the request, the
   completion. */
typedef int32_t (*TCCAccessPreflightFunction)(const char* service, const void* options);
typedef void (*TCCAccessRequestFunction)(const char* service, const void* options,
                                         TCCAccessRequestCompletion completion, void* context);

/* What the library forwards to. `context` is passed back on every call; the
   simulated side owns it. */
struct TolvaneTCCBackend {
  void* context;
  int32_t (*preflight)(void* context, const char* service);
  void (*request)(void* context, const char* service, TCCAccessRequestCompletion completion, void* completionContext);
};

/* Exported by the library. `TolvaneTCCConnect` copies the backend in,
   replacing any other; `TolvaneTCCDisconnect` removes it when its context is
   `context`. Both wait for calls in progress. */
typedef void (*TolvaneTCCConnectFunction)(const struct TolvaneTCCBackend* backend);
typedef void (*TolvaneTCCDisconnectFunction)(void* context);

#ifdef __cplusplus
}
#endif
