#pragma once

#include <QString>

#include <functional>
#include <memory>

class CGImage;

// What the file information panel says about one photo: its title and its label/value rows, in
// display order. Every row goes through the sink handed in (the panel's AddData), which leaves out
// a row whose value is empty, so a fact the photo lacks simply has no row.
//
// Three kinds of rows, told apart by their texts only: fact rows ("Name:", "Dimensions:", ...),
// spacer rows (" ", " ") and section titles ("Image Info" or "Camera Info" with the value " ").
//
// Nothing here raises for a missing file, folder, date, property group or key: a fact that cannot
// be had leaves its row out. GUI thread (the kind and the date texts read the desktop's settings).
namespace fileinforows {

using Sink = std::function<void(const QString &label, const QString &value)>;

// Adds the rows for the photo at `path` (a "file://" URL, or the web address a pasted picture came
// with) whose picture is `image`, and returns the panel's title: "<name> info" for a file, "File
// Information" (and no rows at all) for anything else.
QString addRows(const QString &path, const std::shared_ptr<CGImage> &image, const Sink &add);

// A number as text through a format pattern: "#" a digit shown only when significant (a zero
// whole part shows no digit), "0" a digit always shown, "." the decimal point, "," thousands
// separators, a leading "-" (a minus sign is shown for negative values in any case); the last
// shown digit is rounded. C-locale digits and separators. formatPattern(0.7, "-#.0") is ".7",
// formatPattern(1600, "###,###") is "1,600", formatPattern(0, "###,###") is "".
QString formatPattern(double value, const QString &pattern);

// The number through the pattern with its first ".0" removed: 8.0 with "##.0" gives "8".
QString formatWithoutPointZero(double value, const QString &pattern);

// "Canon EOS 5D" for make "Canon" and model "Canon EOS 5D"; "NIKON CORPORATION NIKON D700" when
// the model does not contain the make (letter case ignored).
QString deviceText(const QString &make, const QString &model);

// "3 : 2" for 3000 x 2000.
QString aspectRatioText(int width, int height);

// The rating as stars, at most five (the scale of the rating the photos carry); "" for 0 or less.
QString ratingText(int stars);

// Localised labels, looked up as "FileInfoWindow.<name>".
QString kWindowTitle(const QString &language = QString());
QString kFrom(const QString &language = QString());
QString kToolsImageInfo(const QString &language = QString());
QString kDimensions(const QString &language = QString());
QString kAspectRatio(const QString &language = QString());
QString kDepth(const QString &language = QString());
QString kDepthValue(const QString &language = QString());
QString kColorProfile(const QString &language = QString());
QString kTaken(const QString &language = QString());
QString kCameraInfo(const QString &language = QString());
QString kDevice(const QString &language = QString());
QString kExpTime(const QString &language = QString());
QString kExpProgram(const QString &language = QString());
QString kExpBias(const QString &language = QString());
QString kExpMode(const QString &language = QString());
QString kFNumber(const QString &language = QString());
QString kIso(const QString &language = QString());
QString kFocalLength(const QString &language = QString());
QString kLightSource(const QString &language = QString());
QString kWhiteBalance(const QString &language = QString());
QString kFileInformation(const QString &language = QString());
QString kName(const QString &language = QString());
QString kKind(const QString &language = QString());
QString kSize(const QString &language = QString());
QString kWhere(const QString &language = QString());
QString kModified(const QString &language = QString());
QString kArtist(const QString &language = QString());
QString kDescription(const QString &language = QString());
QString kComputer(const QString &language = QString());
QString kSoftware(const QString &language = QString());
QString kRating(const QString &language = QString());

} // namespace fileinforows
