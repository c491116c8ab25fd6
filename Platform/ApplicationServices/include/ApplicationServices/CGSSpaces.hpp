#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ApplicationServices/CGWindowList.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/UUID.hpp"

namespace ApplicationServices {

// A connection to the window server, a space's id and a display's number.
using CGSConnectionID = std::int32_t;
using CGSSpaceID = std::uint64_t;
using CGDirectDisplayID = std::uint32_t;

// The keys of the private spaces calls' answers, as the window server
// names them.
inline constexpr const char* kCGSDisplayIdentifierKey = "Display Identifier";
inline constexpr const char* kCGSCurrentSpaceKey = "Current Space";
inline constexpr const char* kCGSSpacesKey = "Spaces";
inline constexpr const char* kCGSSpaceIDKey = "id64";
inline constexpr const char* kCGSSpaceTypeKey = "type";

// The seam behind the private spaces calls and the display UUIDs: the
// window server's displays, their spaces and the space of each window, as
// CoreFoundation values. The simulated desktop answers from its world.
// Any thread but the world's; answers at once.
class SpacesService {
 public:
  virtual ~SpacesService() = default;
  // The active space (the current space of the display in use); 0 when
  // there is none.
  virtual CGSSpaceID activeSpace() const = 0;
  // The window server's type of the space (0 an ordinary desktop, 2 a
  // system space, 4 a full-screen space); 0 for an unknown one.
  virtual std::int32_t spaceType(CGSSpaceID space) const = 0;
  // One dictionary per display: its identifier, its current space and its
  // spaces (each a dictionary of "id64" and "type"). Nothing without a
  // window server.
  virtual std::optional<CoreFoundation::PropertyList> managedDisplaySpaces() const = 0;
  // The spaces (their ids, as numbers) that hold any of the windows.
  virtual std::optional<CoreFoundation::PropertyList> spacesForWindows(
      std::int32_t mask, const std::vector<CGWindowID>& windows) const = 0;
  // The identifier of the display that owns the space.
  virtual std::optional<std::string> managedDisplayForSpace(CGSSpaceID space) const = 0;
  // The display's UUID text; nothing for an unknown display.
  virtual std::optional<std::string> displayUUID(CGDirectDisplayID display) const = 0;
};

// Installs the service the calls ask (an empty pointer removes it);
// swapped atomically, never destroyed while a reader holds it.
void installSpacesService(std::shared_ptr<const SpacesService> service);
std::shared_ptr<const SpacesService> installedSpacesService();

// The private calls, by the platform's names. Without a service there is
// no window server: the connection is 0, the active space 0, the copies
// nothing.
CGSConnectionID CGSMainConnectionID();
CGSSpaceID CGSGetActiveSpace(CGSConnectionID connection);
std::int32_t CGSSpaceGetType(CGSConnectionID connection, CGSSpaceID space);
std::optional<CoreFoundation::PropertyList> CGSCopyManagedDisplaySpaces(CGSConnectionID connection);
// `windows` is the platform's array of window numbers; entries that are
// not numbers in the 32-bit range are left out.
std::optional<CoreFoundation::PropertyList> CGSCopySpacesForWindows(CGSConnectionID connection, std::int32_t mask,
                                                                    const CoreFoundation::PropertyList::Array& windows);
std::optional<std::string> CGSCopyManagedDisplayForSpace(CGSConnectionID connection, CGSSpaceID space);

// A display's UUID (the platform's `CFUUIDRef` made for a display number),
// nothing for an unknown display; `CFUUIDCreateString` gives its upper-case
// text.
std::optional<Foundation::UUID> CGDisplayCreateUUIDFromDisplayID(CGDirectDisplayID display);
std::string CFUUIDCreateString(const Foundation::UUID& uuid);

}  // namespace ApplicationServices
