#include "WebKit/WKScriptMessageHandler.hpp"

namespace WebKit {

WKScriptMessageHandler::~WKScriptMessageHandler() = default;

}  // namespace WebKit
