// The registry's interface compiles on its own.
#include "TolvaneDesktopApp/GlobalHotkeys/HotkeysRegistry.hpp"
