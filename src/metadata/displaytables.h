#pragma once

#include <QString>

#include <optional>
#include <span>

// The tables that turn metadata keys and coded values into the labels and texts of the file
// information panel. They are data: adding a code or a key is one row, never a new branch.
namespace metadata {

struct CodeText
{
    int code;
    const char *text; // UTF-8
};
using CodeTable = std::span<const CodeText>;

// The text of a code, or nothing when the table has no row for it (first row wins).
std::optional<QString> codeText(CodeTable table, int code);

// How the value of one key becomes display text.
enum class ValueRule {
    Unchanged,     // the value stays as it came
    Codes,         // a code table; a code without a row leaves the value as it came
    CodesElse,     // a code table; a code without a row gives the row's `otherCodes` text
    ExposureTime,  // seconds; below one second "1/" and the rounded reciprocal
    Flash,         // the flash bit field spelled out
    Millimetres,   // the rounded number and " mm"
    FirstListItem, // the first item of a list, rounded
    SerialNumber,  // the value as a whole number and one blank
    LetterList,    // every list item appends its letter code
    Date,          // a metadata date text in the local display form
    LensRange,     // a lens's focal lengths and f-numbers as "15-85 mm f/3.5-5.6"
};

// One key of a group's display table. `label` is null when the key keeps its name. In
// `otherCodes`, "%1" stands for the code in decimal digits and "%2" for the value rounded to a
// whole number.
struct KeyRow
{
    const char *key;
    const char *label;
    ValueRule rule;
    CodeTable codes;
    const char *otherCodes;
};

// The row whose key equals `key` ignoring case, in table order; null when none does.
const KeyRow *findKeyRow(std::span<const KeyRow> table, const QString &key);

// The text a `CodesElse` row gives for a code it has no row for.
QString otherCodeText(const KeyRow &row, int code, double value);

// The display table of the TIFF group.
std::span<const KeyRow> tiffKeyTable();

// The display table of the EXIF and auxiliary EXIF groups.
std::span<const KeyRow> exifKeyTable();

// Top-level orientation names of a property dictionary (the TIFF group names them differently).
CodeTable topLevelOrientationTable();

// The groups a property dictionary presents under titles, each with the class that shows it.
enum class GroupKind { Exif, Iptc, Tiff, Gps, Jfif };
struct GroupTitle
{
    const char *key;
    const char *title;
    GroupKind kind;
};
std::span<const GroupTitle> groupTitleTable();
const GroupTitle *findGroupTitle(const QString &key);

// Parts of the flash text, in the order they are written.
QString flashText(int flash);

// The letters of a colour filter pattern or a components configuration; items without a letter
// add nothing.
QString letterListText(CodeTable letters, std::span<const int> items);
CodeTable cfaPatternLetters();
CodeTable componentLetters();

} // namespace metadata
