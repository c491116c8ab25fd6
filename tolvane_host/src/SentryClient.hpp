// The library's crash-report client. It validates its service address and
// keeps breadcrumbs and events in memory, in this process; nothing is sent
// anywhere. Redactions are applied to every text it keeps.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "Handlers.hpp"
#include "Runtime.hpp"

namespace tolvane_host {

struct SentryOptions {
  std::string dsn;
  std::string release;
  std::string environment;
  bool debug = false;
  bool embeddedNode = false;
  double sampleRate = 1;
  double tracesSampleRate = 0;
  std::map<std::string, std::string> redactions;
};

// Returns why a service address is unusable, or nothing when it is fine.
// The form is scheme://publicKey@host[:port]/[path/]projectId.
std::optional<std::string> dsnProblem(const std::string& dsn);

class SentryClient : public LibraryObject, public Recorder {
 public:
  explicit SentryClient(SentryOptions options);

  void addBreadcrumb(const std::string& message, Level level, double secondsSince1970, const std::string& category);
  void setUserId(const std::string& userId);
  void testError();
  // Records the panic event and returns its message.
  std::string testPanic();
  // Records the crash event and ends the process, as a crash would.
  [[noreturn]] void testCrash();

 private:
  std::string redact(std::string text) const;
  SentryOptions options_;
};

}  // namespace tolvane_host
