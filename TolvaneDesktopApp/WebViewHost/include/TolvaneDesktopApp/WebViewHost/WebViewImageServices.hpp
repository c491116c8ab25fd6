#pragma once

#include <memory>

#include "TolvaneDesktopApp/WebViewImages/ImageSources.hpp"

namespace tolvane {

// The image sources' platform services as this program has them: the
// installed workspace's icon files, Quick Look's thumbnails, the contact
// store and its permission, and the user's home folder. The main screen's
// scale is not read off the main actor: previews use the platform's
// default of 2.
ImageSourceServices platformImageSourceServices();

// The process's image sources over `platformImageSourceServices()`, made at
// the first call. Any thread.
std::shared_ptr<const ImageSources> sharedImageSources();

}  // namespace tolvane
