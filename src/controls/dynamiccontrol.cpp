/*
 * Builds the list elements' texts as system strings: captions, values and button labels are stored
 * as CFString objects, and Height and captionText read them back with defaults when the hook or
 * the caption is unset.
 */
#include "controls/dynamiccontrol.h"

#include "platform/cfstring.h"

dynamicControl::~dynamicControl() = default;

int32_t dynamicControl::Height() const
{
    return myheight ? myheight() : 0;
}

QString dynamicControl::captionText() const
{
    return Caption ? Caption->StringValue() : QString();
}

EMCButton::EMCButton(int32_t id, const QString &caption)
{
    Caption = std::make_shared<CFString>(caption);
    ID = id;
}

EMCDivider::EMCDivider(const QString &caption)
{
    Caption = std::make_shared<CFString>(caption);
}

EMCCaption::EMCCaption(const QString &caption, const QString &value)
{
    QString label = caption;
    // Appends a colon unless the label already ends with one.
    if (!label.endsWith(QLatin1Char(':')))
        label += QLatin1Char(':');
    Caption = std::make_shared<CFString>(label);
    Value = std::make_shared<CFString>(value);
}

EMCButtons::EMCButtons(int32_t id)
{
    pushed = -1;
    ID = id;
}

void EMCButtons::AddButton(const QString &caption)
{
    QString text = caption;
    // Only the first ampersand is removed; "&&Save" keeps one.
    const qsizetype amp = text.indexOf(QLatin1Char('&'));
    if (amp >= 0)
        text.remove(amp, 1);
    Button.push_back(std::make_shared<CFString>(text));
}
