/*
 * Holds the constant tables behind the metadata display: code-to-text tables, per-group key rows,
 * and the titles of the dictionary groups. Each lookup is a linear scan in table order, and the
 * first matching row is returned. Key and title matches ignore letter case. The display-value code
 * reads the key rows and chooses a conversion from each row's rule. It then calls back into
 * codeText, otherCodeText, flashText and letterListText to build the text. The tables have static
 * storage, so the spans and row pointers handed out stay valid for the whole run.
 */
#include "displaytables.h"

#include "displaytext.h"

#include <QStringList>

namespace metadata {

namespace {

// Same codes as the top-level table; only codes 5 to 8 differ, using a dot-above sign where that
// table writes "deg".
constexpr CodeText kTiffOrientation[] = {
    {1, "Normal"},
    {2, "Mirrored"},
    {3, "Upsidedown"},
    {4, "Upsidedown Mirrored"},
    {5, "90\u02D9 CW Mirrored"},
    {6, "90\u02D9 CCW"},
    {7, "90\u02D9 CCW Mirrored"},
    {8, "90\u02D9 CW"},
};

constexpr CodeText kTopLevelOrientation[] = {
    {1, "Normal"},
    {2, "Mirrored"},
    {3, "Upsidedown"},
    {4, "Upsidedown Mirrored"},
    {5, "90 deg CW Mirrored"},
    {6, "90 deg CCW"},
    {7, "90 deg CCW Mirrored"},
    {8, "90 deg CW"},
};

constexpr CodeText kResolutionUnit[] = {{2, "Inch"}, {3, "Metric"}};

// Codes 6 and 7 both show "JPEG".
constexpr CodeText kCompression[] = {
    {1, "None"},
    {2, "CCITT Group 3"},
    {3, "CCITT T.4"},
    {4, "CCITT T.6"},
    {5, "LZW"},
    {6, "JPEG"},
    {7, "JPEG"},
    {32773, "PackBits"},
};

constexpr CodeText kPhotometric[] = {
    {0, "White is Zero"},
    {1, "Black is Zero"},
    {2, "RGB"},
    {3, "RGB Palette Color"},
    {4, "Transparency Mask"},
    {5, "CMYK"},
    {6, "YCbCr"},
    {8, "1976 CIE L*a*b*"},
    {9, "ICC Lab"},
    {10, "ITU Lab"},
    {32803, "CFA (Color Filter Array)"},
    {32844, "Pixar LogL"},
    {32845, "Pixar LogLuv"},
    {34892, "LinearRaw"},
};

// 65535 shows "Uncalibrated". Any other code without a row gets the ColorSpace row's "Other (%2)"
// text.
constexpr CodeText kColorSpace[] = {{1, "sRGB"}, {65535, "Uncalibrated"}};

constexpr CodeText kFlashCompensation[] = {
    {0, "Off"},
    {1, "Auto"},
    {2, "On"},
    {3, "Red-eye reduction"},
    {4, "Slow-sync"},
    {5, "Red-eye reduction (Auto)"},
    {6, "Red-eye reduction (On)"},
    {16, "External flash"},
};

constexpr CodeText kExposureProgram[] = {
    {0, "Not Defined"},
    {1, "Manual"},
    {2, "Normal Program"},
    {3, "Aperture priority"},
    {4, "Shutter priority"},
    {5, "Creative program"},
    {6, "Action program"},
    {7, "Portrait mode"},
    {8, "Landscape mode"},
};

constexpr CodeText kMeteringMode[] = {
    {0, "Unknown"},
    {1, "Average"},
    {2, "Center Weighted Average"},
    {3, "Spot"},
    {4, "Multi Spot"},
    {5, "Pattern"},
    {6, "Partial"},
    {255, "Other"},
};

constexpr CodeText kLightSource[] = {
    {0, "Unknown"},
    {1, "Daylight"},
    {2, "Fluorescent"},
    {3, "Tungsten (incandescent light)"},
    {4, "Flash"},
    {9, "Fine Weather"},
    {10, "Cloudy Weather"},
    {11, "Shade"},
    {12, "Daylight Fluorescent (D 5700 - 7100K)"},
    {13, "Day white fluorescent (N 4600 - 5400K)"},
    {14, "Cool white fluorescent (W 3900 - 4500K)"},
    {15, "White fluorescent (WW 3200 \u2013 3700K)"},
    {17, "Standard Light A"},
    {18, "Standard Light B"},
    {19, "Standard Light C"},
    {20, "D55"},
    {21, "D65"},
    {22, "D75"},
    {23, "D50"},
    {24, "ISO studio tungsten"},
    {255, "other light source"},
};

constexpr CodeText kSensingMethod[] = {
    {1, "Not Defined"},
    {2, "One-chip color area sensor"},
    {3, "Two-chip color area sensor"},
    {4, "Three-chip color area sensor"},
    {5, "Color sequential area sensor"},
    {7, "Trilinear Sensor"},
    {8, "Color sequential linear sensor"},
};

constexpr CodeText kWhiteBalance[] = {{0, "Auto"}, {1, "Manual"}};

constexpr CodeText kSceneCaptureType[] = {
    {0, "Standard"},
    {1, "Landscape"},
    {2, "Portrait"},
    {3, "Night Scene"},
};

constexpr CodeText kContrastOrSharpness[] = {{0, "Normal"}, {1, "Soft"}, {2, "Hard"}};

constexpr CodeText kSaturation[] = {{0, "Normal"}, {1, "Low saturation"}, {2, "High saturation"}};

constexpr CodeText kExposureMode[] = {
    {0, "Auto Exposure"},
    {1, "Manual Exposure"},
    {2, "Auto bracket"},
};

// Row order does not matter here, because the two codes differ.
constexpr CodeText kCustomRendered[] = {{1, "Custom"}, {0, "Normal"}};

// Only code 2 has a row; the FocalPlaneResolutionUnit row is CodesElse with "Metric", so every
// other numeric code shows "Metric".
constexpr CodeText kFocalPlaneResolutionUnit[] = {{2, "Inch"}};

constexpr CodeText kSceneType[] = {{1, "Directly photographed image"}};

constexpr CodeText kFileSource[] = {
    {1, "Film Scanner"},
    {2, "Reflection Print Scanner"},
    {3, "Digital Camera"},
};

constexpr CodeText kGainControl[] = {
    {0, "none"},
    {1, "Low gain up"},
    {2, "High gain up"},
    {3, "Low gain down"},
    {4, "High gain down"},
};

// Codes 3 and 6 both show "Manual Focus".
constexpr CodeText kFocusMode[] = {
    {0, "One-shot AF"},
    {1, "AI Servo AF"},
    {2, "AI Focus AF"},
    {3, "Manual Focus"},
    {4, "Single"},
    {5, "Continuous"},
    {6, "Manual Focus"},
    {16, "Pan Focus"},
};

constexpr CodeText kImageStabilization[] = {
    {0, "Off"},
    {1, "On"},
    {2, "On, Shot Only"},
    {3, "On, Panning"},
};

// Letters for CFAPattern items: 0, 1 and 2 give R, G and B; any other item adds nothing.
constexpr CodeText kCfaLetters[] = {{0, "R"}, {1, "G"}, {2, "B"}};

constexpr CodeText kComponentLetters[] = {
    {1, "Y"},
    {2, "Cb"},
    {3, "Cr"},
    {4, "R"},
    {5, "G"},
    {6, "B"},
};

// Indexed by bits 1 and 2 of the flash value; values 0 and 1 have no row, so they add no text.
constexpr CodeText kFlashReturn[] = {
    {2, "Strobe return light not detected"},
    {3, "Strobe return light detected"},
};

// Indexed by bits 3 and 4 of the flash value; 0 has no row.
constexpr CodeText kFlashMode[] = {
    {1, "Compulsory flash firing"},
    {2, "Compulsory flash suppression"},
    {3, "Auto Mode"},
};

using VR = ValueRule;

// Key rows of the TIFF group. A null label keeps the key's own name. Only Compression falls back
// to a text, "Unknown (%1)"; code 9, for example, shows "Unknown (9)".
constexpr KeyRow kTiffKeys[] = {
    {"ResolutionUnit", "Resolution Unit", VR::Codes, kResolutionUnit, nullptr},
    {"Orientation", nullptr, VR::Codes, kTiffOrientation, nullptr},
    {"DateTime", "Date & Time", VR::Date, {}, nullptr},
    {"Compression", nullptr, VR::CodesElse, kCompression, "Unknown (%1)"},
    {"PhotometricInterpretation", "Photometric Interpretation", VR::Codes, kPhotometric, nullptr},
};

// Key rows shared by the Exif and ExifAux groups. ExposureProgram's fallback has no placeholder,
// so any numeric code without a row shows "Unknown". MaxApertureValue and the other Unchanged rows
// only get a new label.
constexpr KeyRow kExifKeys[] = {
    {"ExposureTime", "Exposure Time", VR::ExposureTime, {}, nullptr},
    {"MaxApertureValue", "Max Aperture", VR::Unchanged, {}, nullptr},
    {"ColorSpace", "Color Space", VR::CodesElse, kColorSpace, "Other (%2)"},
    {"FlashCompensation", nullptr, VR::Codes, kFlashCompensation, nullptr},
    {"Flash", nullptr, VR::Flash, {}, nullptr},
    {"ExposureProgram", "Exposure Program", VR::CodesElse, kExposureProgram, "Unknown"},
    {"MeteringMode", "Metering", VR::Codes, kMeteringMode, nullptr},
    {"LightSource", "Light Source", VR::Codes, kLightSource, nullptr},
    {"FocalLenIn35mmFilm", "35mmn Focal Length", VR::Millimetres, {}, nullptr},
    {"ISOSpeedRatings", "ISO", VR::FirstListItem, {}, nullptr},
    {"SensingMethod", "Sensing Method", VR::Codes, kSensingMethod, nullptr},
    {"WhiteBalance", "White Balance", VR::Codes, kWhiteBalance, nullptr},
    {"SceneCaptureType", "Scene Capture Type", VR::Codes, kSceneCaptureType, nullptr},
    {"Contrast", nullptr, VR::Codes, kContrastOrSharpness, nullptr},
    {"Saturation", nullptr, VR::Codes, kSaturation, nullptr},
    {"Sharpness", nullptr, VR::Codes, kContrastOrSharpness, nullptr},
    {"ExposureMode", "Exposure Mode", VR::Codes, kExposureMode, nullptr},
    {"DateTimeDigitized", "Digitized Date & Time", VR::Date, {}, nullptr},
    {"DateTimeOriginal", "Original Date & Time", VR::Date, {}, nullptr},
    {"FocalLength", "Focal Length", VR::Unchanged, {}, nullptr},
    {"FNumber", "F Number", VR::Unchanged, {}, nullptr},
    {"CompressedBitsPerPixel", "Compressed BPP", VR::Unchanged, {}, nullptr},
    {"PixelYDimension", "Height", VR::Unchanged, {}, nullptr},
    {"PixelXDimension", "Width", VR::Unchanged, {}, nullptr},
    {"CustomRendered", "Rendered", VR::Codes, kCustomRendered, nullptr},
    {"LensInfo", "Lens Info", VR::LensRange, {}, nullptr},
    {"SerialNumber", "Serial Number", VR::SerialNumber, {}, nullptr},
    {"FocalPlaneResolutionUnit",
     "Resolution Unit",
     VR::CodesElse,
     kFocalPlaneResolutionUnit,
     "Metric"},
    {"SceneType", "Scene Type", VR::Codes, kSceneType, nullptr},
    {"FileSource", "File Source", VR::Codes, kFileSource, nullptr},
    {"GainControl", "Gain Control", VR::Codes, kGainControl, nullptr},
    {"CFAPattern", nullptr, VR::LetterList, kCfaLetters, nullptr},
    {"ComponentsConfiguration", "Components Config.", VR::LetterList, kComponentLetters, nullptr},
    {"ExposureBiasValue", "Exposure Bias", VR::Unchanged, {}, nullptr},
    {"FocusMode", "Focus Mode", VR::Codes, kFocusMode, nullptr},
    {"_ImageStabilization", "Stabilization", VR::Codes, kImageStabilization, nullptr},
};

// Both "{Exif}" and "{ExifAux}" map to GroupKind::Exif, so they are shown by the same kind and the
// same key table.
constexpr GroupTitle kGroupTitles[] = {
    {"{Exif}", "Camera Settings", GroupKind::Exif},
    {"{IPTC}", "Creator Details", GroupKind::Iptc},
    {"{TIFF}", "Device & Image Info", GroupKind::Tiff},
    {"{ExifAux}", "Lens Info", GroupKind::Exif},
    {"{JFIF}", "JPEG Info", GroupKind::Jfif},
    {"{GPS}", "GPS Info", GroupKind::Gps},
};

} // namespace

// Scans the rows in order; with duplicate codes, the earlier row's text is returned.
std::optional<QString> codeText(CodeTable table, int code)
{
    for (const CodeText &row : table) {
        if (row.code == code)
            return QString::fromUtf8(row.text);
    }
    return std::nullopt;
}

// Compares the key with the row key read as Latin-1, ignoring case, so "orientation" finds the
// "Orientation" row.
const KeyRow *findKeyRow(std::span<const KeyRow> table, const QString &key)
{
    for (const KeyRow &row : table) {
        if (key.compare(QLatin1String(row.key), Qt::CaseInsensitive) == 0)
            return &row;
    }
    return nullptr;
}

// A row without an otherCodes text gives an empty string. Both placeholders are replaced
// everywhere they occur: with ColorSpace code 2 and value 2.0, "Other (%2)" becomes "Other (2)".
QString otherCodeText(const KeyRow &row, int code, double value)
{
    QString text = QString::fromUtf8(row.otherCodes ? row.otherCodes : "");
    text.replace(QLatin1String("%1"), QString::number(code));
    // Passing true means a value of 0 gives "0" instead of empty; the sign is dropped, so -3 gives
    // "3".
    text.replace(QLatin1String("%2"), wholeNumberText(value, true));
    return text;
}

std::span<const KeyRow> tiffKeyTable()
{
    return kTiffKeys;
}

std::span<const KeyRow> exifKeyTable()
{
    return kExifKeys;
}

CodeTable topLevelOrientationTable()
{
    return kTopLevelOrientation;
}

std::span<const GroupTitle> groupTitleTable()
{
    return kGroupTitles;
}

// Searches the built-in title table directly, not a table passed in, so it has the same order and
// case rules as groupTitleTable.
const GroupTitle *findGroupTitle(const QString &key)
{
    for (const GroupTitle &row : kGroupTitles) {
        if (key.compare(QLatin1String(row.key), Qt::CaseInsensitive) == 0)
            return &row;
    }
    return nullptr;
}

// Writes up to five parts, always in bit order and joined by ", ", so 0 gives an empty text. For
// example, 0x19 sets bit 0 (fired), has return bits 0 (no row) and mode bits 3, and gives "Flash
// Fired, Auto Mode".
QString flashText(int flash)
{
    QStringList parts;
    if (flash & 0x01)
        parts << QStringLiteral("Flash Fired");
    if (auto text = codeText(kFlashReturn, (flash >> 1) & 0x03))
        parts << *text;
    if (auto text = codeText(kFlashMode, (flash >> 3) & 0x03))
        parts << *text;
    if (flash & 0x20)
        parts << QStringLiteral("No flash function");
    if (flash & 0x40)
        parts << QStringLiteral("Red-eye reduction supported");
    return parts.join(QStringLiteral(", "));
}

// Concatenates the letters without separators. CFA items {0, 1, 1, 2} give "RGGB", and an item
// with no row is skipped.
QString letterListText(CodeTable letters, std::span<const int> items)
{
    QString text;
    for (int item : items) {
        if (auto letter = codeText(letters, item))
            text += *letter;
    }
    return text;
}

CodeTable cfaPatternLetters()
{
    return kCfaLetters;
}

CodeTable componentLetters()
{
    return kComponentLetters;
}

} // namespace metadata
