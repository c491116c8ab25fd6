#pragma once

#include "CoreFoundation/PropertyList.hpp"

namespace WebKit {

// A value that crossed from a page's script: null, a Boolean, a number, a
// text, a date, an array or a dictionary of such values. The engine bridges
// script values to the platform's property-list kinds, so they share one
// value model. "No value" (a script's `undefined`) is an empty optional
// where a result may have none.
using ScriptValue = CoreFoundation::PropertyList;

}  // namespace WebKit
