#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// A stand-in for the dictation service, so that a demo can dictate without
// the real one: a web-socket server on 127.0.0.1 (a port the kernel picks
// unless one is asked for) that speaks the streaming contract. A connection
// upgrades at any path only with a non-empty bearer token in
// "Authorization" (else 401); "session_started" follows after a short
// delay; every "input_audio_chunk" is counted; the commit (a chunk with
// "commit" true) is answered with a partial and the final transcript (its
// "text" and "raw_text" the fixed text). The token picks the script:
// "demo-stream-error" answers the commit with an "error" event instead.
// Binary and malformed frames (JSON nested deeper than 256 included) are
// ignored. It logs sizes and counts only, never the token or the audio.
namespace tolvane::DictationServiceStandIn {

struct ServiceOptions {
  // 0: a port the kernel picks.
  std::uint16_t port = 0;
  std::string finalText = "Hello from the simulated dictation service.";
  std::chrono::milliseconds sessionStartDelay{100};
  // One line per event (no line break); none: nothing logged.
  std::function<void(const std::string&)> log;
};

// The token whose sessions answer the commit with an error event.
inline constexpr const char* kStreamErrorToken = "demo-stream-error";

// The running service: it listens from construction (throws
// `std::system_error` when the port cannot be bound) on a thread of its
// own until destroyed, which ends every connection.
class DictationService {
 public:
  explicit DictationService(ServiceOptions options);
  ~DictationService();
  DictationService(const DictationService&) = delete;
  DictationService& operator=(const DictationService&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>": what the application's custom dictation URL
  // names.
  std::string baseURL() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tolvane::DictationServiceStandIn
