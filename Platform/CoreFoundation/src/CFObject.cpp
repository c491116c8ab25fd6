/*
 * Gives objects a default description made from their type number, and rejects a null pointer when
 * a TypedObject is constructed from one.
 */
#include "CoreFoundation/CFObject.hpp"

#include <string>
#include <utility>

#include "Foundation/FatalError.hpp"

namespace CoreFoundation {

std::string CFObject::description() const { return "<CFType " + std::to_string(typeID()) + ">"; }

TypedObject::TypedObject(std::shared_ptr<const CFObject> object) : object_(std::move(object)) {
  if (!object_) Foundation::fatalError("A typed object needs an object");
}

}  // namespace CoreFoundation
