#pragma once

#include <QStringList>

// Dialog name filters made from the file-type lists (after their _Initialize).
namespace imaging {

// The open dialog's filters: "Images (…)" with every extension of the drop list and of the
// readable list, in list order without repeats, then "All files (*)".
QStringList openFilters();

// The save dialog's filters: the "JPEG image" and "TIFF image" types of the writable list, each
// with its extensions ("JPEG image (*.jpg *.jpe *.jpeg)"). Joining the two registers them.
// Empty before the writable list is built.
QStringList saveFilters();

} // namespace imaging
