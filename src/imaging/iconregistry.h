#pragma once

#include <QIcon>

#include <cstdint>

// Icon references: small positive numbers that stand for icons (the application icon, icons of file
// types), handed around as 32-bit integers the way the program passes icons to drawing calls. 0 is
// no icon. A reference counts its holders; the icon is forgotten when the last one releases it.
// Safe from any thread; QIcon itself is painted on the GUI thread only.
namespace IconRegistry {

// A new reference to the icon (one holder: the caller). 0 for a null icon.
int32_t registerIcon(const QIcon &icon);
// The icon of a reference; a null icon for 0 or an unknown reference.
QIcon icon(int32_t iconRef);
// Adds or gives back one holder. Releasing an unknown reference does nothing.
void retain(int32_t iconRef);
void release(int32_t iconRef);

} // namespace IconRegistry
