// The declarative interface's values are header templates; this source
// gives the library its one object and checks that the header stands alone.
#include "SwiftUI/Binding.hpp"
