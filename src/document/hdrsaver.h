#pragma once

#include "framework/result.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

class CGImage;
class CGImageProperties;
class QWidget;

// Writing the rendered HDR: the file's property dictionary made from the first photo's, and the
// write itself through the image writer.
namespace hdrsaver {

// A deep, writable copy of the photo's properties (an empty dictionary when it has none) without
// the keys that describe the photo's pixels (depth, alpha, float, pixel width and height), with
// the TIFF group's Software (the program's name and version), date and time (now),
// ImageDescription ("Glarvin HDR - " and the product page) and Compression 5 (LZW).
std::shared_ptr<CGImageProperties> fileProperties(const std::shared_ptr<CGImage> &firstPhoto,
                                                  const QString &displayName);

// Writes the picture with the properties to the file, in the format its name's extension names,
// at quality 0.8; a failure carries the writer's reason. Any thread.
framework::Status write(const QImage &picture, const std::shared_ptr<CGImageProperties> &properties,
                        const QString &path);

// The memory the write of the render's picture (8 bits a channel, no alpha) to path holds beside
// the picture, in bytes a pixel, for the render's memory check: the encoded file, which the writer
// holds twice for a JPEG (the encoder's output and the file with its metadata; at quality 0.8 a
// photo takes well under half a byte a pixel) and once for a TIFF (encoded into the temporary file
// on the disk, where the metadata library rewrites it in memory), counted at the most its LZW
// can make of any picture (noise: 1.5 times its 3 bytes a pixel), so no content outgrows the
// check. The written file's pages are counted once more where path's file system keeps them in
// memory (a tmpfs): elsewhere the kernel writes them out and drops them before it runs out.
double writeBytesPerPixel(const QString &path);
// The address space the same write maps beside the picture, in bytes a pixel, for the check
// against an address-space limit, on any file system: the metadata library maps the temporary
// TIFF file to read it while it builds the new one in memory, so a TIFF takes its file twice, and
// a JPEG's three copies of its file are counted.
double writeAddressBytesPerPixel(const QString &path);

// The save dialog: asks for the file to save to, suggesting a name; an empty text when cancelled.
using Chooser = std::function<QString(QWidget *parent, const QString &suggestedName)>;
QString chooseFile(QWidget *parent, const QString &suggestedName);
// Replaces the dialog (tests answer it); an empty function restores the real one.
Chooser setChooser(Chooser chooser);

} // namespace hdrsaver
