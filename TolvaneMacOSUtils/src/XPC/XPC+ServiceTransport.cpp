#include "TolvaneMacOSUtils/XPC/XPC+ServiceTransport.hpp"

#include <utility>

namespace tolvane::XPC {

namespace {

class PlatformSession final : public ServiceSession {
 public:
  explicit PlatformSession(::XPC::XPCSession session) : session_(std::move(session)) {}

  void send(std::string payload) const override { session_.send(std::move(payload)); }
  void send(std::string payload, ReplyHandler handler) const override {
    session_.send(std::move(payload), std::move(handler));
  }
  void cancel(const std::string& reason) const override { session_.cancel(reason); }

 private:
  ::XPC::XPCSession session_;
};

class PlatformTransport final : public ServiceTransport {
 public:
  explicit PlatformTransport(std::optional<Dispatch::DispatchQueue> targetQueue)
      : targetQueue_(std::move(targetQueue)) {}

  std::shared_ptr<ServiceSession> makeSession(const std::string& serviceName) override {
    auto session = ::XPC::XPCSession::xpcService(serviceName, targetQueue_);
    session.activate();
    return std::make_shared<PlatformSession>(std::move(session));
  }

 private:
  std::optional<Dispatch::DispatchQueue> targetQueue_;
};

}  // namespace

std::shared_ptr<ServiceTransport> xpcServiceTransport(std::optional<Dispatch::DispatchQueue> targetQueue) {
  return std::make_shared<PlatformTransport>(std::move(targetQueue));
}

std::shared_ptr<ServiceSession> xpcServiceSession(::XPC::XPCSession session) {
  return std::make_shared<PlatformSession>(std::move(session));
}

}  // namespace tolvane::XPC
