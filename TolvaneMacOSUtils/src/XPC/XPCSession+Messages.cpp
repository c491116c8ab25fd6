#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"

namespace tolvane::XPC {

const JSONEncoder& messageEncoder() {
  static const JSONEncoder encoder;
  return encoder;
}

const JSONDecoder& messageDecoder() {
  static const JSONDecoder decoder;
  return decoder;
}

}  // namespace tolvane::XPC
