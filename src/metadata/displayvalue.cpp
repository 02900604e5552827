/*
 * Decides the display label and display text of one metadata entry. applyDisplayTable first turns
 * the value into its native form. It then looks up the key's row and, if there is one, swaps in
 * the label and asks displayValue for a text. displayValue switches on the row's rule, using the
 * table and text helpers for codes, flash bits, lengths, lists and dates. A value of an unexpected
 * kind makes the rule return nothing, so the native value stays; only a nil key raises.
 */
#include "displayvalue.h"

#include "cgimageproperties.h"
#include "displaytext.h"
#include "propertyaccess.h"

#include "framework/collection.h"
#include "framework/nilcheck.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace metadata {

namespace {

// "a-b" of two positive numbers rounded to tenths, "a" when they are equal or b is unknown (0,
// which is how a rational 0/0 reads).
QString rangeText(double low, double high)
{
    // Rounds to tenths and prints with up to six significant digits: 3.5 gives "3.5" and 85.0
    // gives "85".
    const auto text = [](double v) {
        return QString::number(std::round(v * 10) / 10, 'g', 6);
    };
    // Compares the formatted texts rather than the numbers, so values that round the same (5.55
    // and 5.6) show one number.
    return high > 0 && text(high) != text(low) ? text(low) + QLatin1Char('-') + text(high)
                                               : text(low);
}

// A lens's specification as a photographer reads it: "15-85 mm f/3.5-5.6", "50 mm f/1.8",
// "15-85 mm" while the f-numbers are unknown. Nothing when the shortest focal length is unknown.
std::optional<Variant> lensText(const Variant &value)
{
    const auto list = value.ObjectValue<Collection>();
    if (!list)
        return std::nullopt;
    double v[4] = {0, 0, 0, 0};
    // Collection items are numbered from 1, and at most four are read: shortest and longest focal
    // length, then their f-numbers.
    for (int i = 1; i <= std::min(list->Count(), 4); ++i) {
        const Variant item = list->Item(i);
        const double d = item.IsNumeric() ? item.DoubleValue() : 0;
        // Non-numeric, non-finite and non-positive items all count as unknown (0).
        v[i - 1] = std::isfinite(d) && d > 0 ? d : 0;
    }
    if (v[0] <= 0)
        return std::nullopt;
    QString text = rangeText(v[0], v[1]) + QStringLiteral(" mm");
    // The f-number part needs only the first f-number. {15, 85, 3.5, 5.6} gives "15-85 mm
    // f/3.5-5.6", and {50, 0, 1.8, 0} gives "50 mm f/1.8".
    if (v[2] > 0)
        text += QStringLiteral(" f/") + rangeText(v[2], v[3]);
    return Variant(text);
}

// The display text a row gives a native value; nothing when the value stays as it is. Long as a
// table is long: one case of a few lines per rule, read side by side.
std::optional<Variant> displayValue(const KeyRow &row, const Variant &value)
{
    switch (row.rule) {
    case ValueRule::Unchanged:
        return std::nullopt;
    case ValueRule::Codes:
    case ValueRule::CodesElse: {
        if (!value.IsNumeric())
            return std::nullopt;
        const qint32 code = value.IntegerValue();
        if (auto text = codeText(row.codes, code))
            return Variant(*text);
        if (row.rule == ValueRule::CodesElse)
            return Variant(otherCodeText(row, code, value.DoubleValue()));
        return std::nullopt;
    }
    case ValueRule::ExposureTime: {
        if (!value.IsNumeric())
            return std::nullopt;
        const auto text = reciprocalExposureText(value.DoubleValue());
        return text ? std::optional<Variant>(*text) : std::nullopt;
    }
    case ValueRule::Flash:
        if (!value.IsNumeric())
            return std::nullopt;
        // Only the low eight bits go to flashText, so higher bits never add parts.
        return Variant(flashText(value.IntegerValue() & 0xFF));
    case ValueRule::Millimetres:
        if (!value.IsNumeric())
            return std::nullopt;
        return Variant(wholeNumberText(value.DoubleValue(), true) + QStringLiteral(" mm"));
    case ValueRule::FirstListItem: {
        const auto list = value.ObjectValue<Collection>();
        if (!list)
            return std::nullopt;
        // An empty list shows empty text rather than its native form.
        if (list->Count() == 0)
            return Variant(QString());
        const Variant first = list->Item(1);
        if (!first.IsNumeric())
            return std::nullopt;
        return Variant(wholeNumberText(first.DoubleValue(), true));
    }
    case ValueRule::SerialNumber: {
        // Text counts too, but only when CFDictionary::isReadableNumber accepts it; it is trimmed
        // before conversion.
        const bool number = value.IsNumeric() || (value.Type() == Variant::Kind::String &&
                                                  CFDictionary::isReadableNumber(value));
        if (!number)
            return std::nullopt;
        const double serial =
            value.IsNumeric() ? value.DoubleValue() : value.StringValue().trimmed().toDouble();
        // A trailing blank is always appended, so 12345 shows "12345 ".
        return Variant(wholeNumberText(serial, true) + QLatin1Char(' '));
    }
    case ValueRule::LetterList: {
        const auto list = value.ObjectValue<Collection>();
        if (!list)
            return std::nullopt;
        std::vector<int> codes;
        // Non-numeric items are skipped, so they add no letter.
        for (int i = 1; i <= list->Count(); ++i) {
            const Variant item = list->Item(i);
            if (item.IsNumeric())
                codes.push_back(item.IntegerValue());
        }
        return Variant(letterListText(row.codes, codes));
    }
    case ValueRule::LensRange:
        return lensText(value);
    case ValueRule::Date:
        if (value.Type() != Variant::Kind::String)
            return std::nullopt;
        // Only string values are converted; the text goes to
        // CGImageProperties::MetaDateToLocalDate wrapped as a CFString.
        return Variant(CGImageProperties::MetaDateToLocalDate(
            std::make_shared<CFString>(value.StringValue())));
    }
    // Reached only for a rule value outside the enumerators handled above.
    return std::nullopt;
}

} // namespace

void applyDisplayTable(std::span<const KeyRow> table, std::shared_ptr<CFString> &key,
                       Variant &value)
{
    // The lookup happens first, so a nil key raises before the value is touched.
    const KeyRow *row = findKeyRow(table, checked(key).StringValue());
    // The value is made native even when the key has no row.
    makeNative(value);
    if (!row)
        return;
    if (row->label)
        key = std::make_shared<CFString>(QString::fromUtf8(row->label));
    if (auto text = displayValue(*row, value))
        value = *text;
}

} // namespace metadata
