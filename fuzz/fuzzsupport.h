#pragma once

#include <QString>

// Shared by the fuzz targets: a headless Qt application and a private HOME for the whole run.
namespace fuzz {

// Once per process, before the first input: offscreen Qt, HOME and the XDG folders in a temporary
// folder of their own, the imaging layer started.
void initialize();

// The private folder made by initialize(); inputs that must be files are written here.
QString workFolder();

// Ends the run as a finding, with the reason on stderr, when a property the program relies on
// does not hold.
void require(bool condition, const char *what);

} // namespace fuzz

#include <memory>

class CGImage;
class CGImageSource;

namespace fuzz {

// Everything the program reads of a photo it opens: count, format, the container's and each
// image's properties, image 0 turned upright, the embedded and a made thumbnail. Checks what
// callers rely on (sizes inside the pixel cap, thumbnails within their bound, a failure that
// names its cause) and gives image 0 as decoded, or nil.
std::shared_ptr<CGImage> readPhoto(const std::shared_ptr<CGImageSource> &source);

} // namespace fuzz
