#include "TolvaneKitTesting/LoopContext.hpp"

#include <memory>
#include <mutex>
#include <vector>

#include "Foundation/NoDestructor.hpp"

namespace tolvane::testing {

namespace {

// Destroying the queued handlers is the context's protected `shutdown`.
class RetirableContext : public boost::asio::io_context {
 public:
  using boost::asio::execution_context::shutdown;
};

struct Contexts {
  std::mutex lock;
  std::vector<std::unique_ptr<RetirableContext>> all;
};

// Never destroyed: a late post may reach a retired context at process exit.
Contexts& contexts() {
  static Foundation::NoDestructor<Contexts> instance;
  return *instance;
}

}  // namespace

boost::asio::io_context& makeLoopContext() {
  auto& shared = contexts();
  const std::scoped_lock hold(shared.lock);
  return *shared.all.emplace_back(std::make_unique<RetirableContext>());
}

void retireLoopContext(boost::asio::io_context& context) {
  // Every loop context is made above, so the cast is exact.
  static_cast<RetirableContext&>(context).shutdown();
}

}  // namespace tolvane::testing
