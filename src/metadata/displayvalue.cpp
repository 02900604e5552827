#include "displayvalue.h"

#include "cgimageproperties.h"
#include "displaytext.h"
#include "propertyaccess.h"

#include "framework/collection.h"
#include "framework/nilcheck.h"

#include <optional>
#include <vector>

namespace metadata {

namespace {

// The display text a row gives a native value; nothing when the value stays as it is.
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
        return Variant(flashText(value.IntegerValue() & 0xFF));
    case ValueRule::Millimetres:
        if (!value.IsNumeric())
            return std::nullopt;
        return Variant(wholeNumberText(value.DoubleValue(), true) + QStringLiteral(" mm"));
    case ValueRule::FirstListItem: {
        const auto list = value.ObjectValue<Collection>();
        if (!list)
            return std::nullopt;
        if (list->Count() == 0)
            return Variant(QString());
        const Variant first = list->Item(1);
        if (!first.IsNumeric())
            return std::nullopt;
        return Variant(wholeNumberText(first.DoubleValue(), true));
    }
    case ValueRule::SerialNumber: {
        const bool number = value.IsNumeric() || (value.Type() == Variant::Kind::String &&
                                                  CFDictionary::isReadableNumber(value));
        if (!number)
            return std::nullopt;
        const double serial =
            value.IsNumeric() ? value.DoubleValue() : value.StringValue().trimmed().toDouble();
        return Variant(wholeNumberText(serial, true) + QLatin1Char(' '));
    }
    case ValueRule::LetterList: {
        const auto list = value.ObjectValue<Collection>();
        if (!list)
            return std::nullopt;
        std::vector<int> codes;
        for (int i = 1; i <= list->Count(); ++i) {
            const Variant item = list->Item(i);
            if (item.IsNumeric())
                codes.push_back(item.IntegerValue());
        }
        return Variant(letterListText(row.codes, codes));
    }
    case ValueRule::Date:
        if (value.Type() != Variant::Kind::String)
            return std::nullopt;
        return Variant(CGImageProperties::MetaDateToLocalDate(
            std::make_shared<CFString>(value.StringValue())));
    }
    return std::nullopt;
}

} // namespace

void applyDisplayTable(std::span<const KeyRow> table, std::shared_ptr<CFString> &key,
                       Variant &value)
{
    const KeyRow *row = findKeyRow(table, checked(key).StringValue());
    makeNative(value);
    if (!row)
        return;
    if (row->label)
        key = std::make_shared<CFString>(QString::fromUtf8(row->label));
    if (auto text = displayValue(*row, value))
        value = *text;
}

} // namespace metadata
