#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CFString;

// The elements of the element list (blackDynamicControlList): a push button, a divider, a label and
// value row, and a row of side-by-side buttons. The list's user makes them and appends them to the
// list's `control` array; they hold their texts as system strings. Held by std::shared_ptr.
class dynamicControl
{
public:
    virtual ~dynamicControl();

    // The element's text: a push button's caption, a divider's title, a row's label; nil for none.
    std::shared_ptr<CFString> Caption;
    // Kept for the user; the list paints and hit-tests a disabled element like any other.
    bool Enabled = true;
    // The user's identifier of the element.
    int32_t ID = 0;

    // The hook through which an element asks for a taller row; unset in every element of the
    // program.
    std::function<int32_t()> myheight;
    // myheight's answer, 0 when no handler is attached.
    virtual int32_t Height() const;

    // The caption's text; "" without one.
    QString captionText() const;
};

class EMCButton : public dynamicControl
{
public:
    EMCButton(int32_t id, const QString &caption);
};

// A gap of 5 points above a row that shows the title (which may be empty).
class EMCDivider : public dynamicControl
{
public:
    explicit EMCDivider(const QString &caption);
};

class EMCCaption : public dynamicControl
{
public:
    // A label not ending in ":" gets one appended (an empty label becomes ":").
    EMCCaption(const QString &caption, const QString &value);

    std::shared_ptr<CFString> Value;
};

class EMCButtons : public dynamicControl
{
public:
    explicit EMCButtons(int32_t id);

    // The button captions in the order added; the last added stands leftmost.
    std::vector<std::shared_ptr<CFString>> Button;
    // Index into Button of the pushed button; -1 for none.
    int32_t pushed = -1;
    // Kept for the user; the list never consults it.
    int32_t isRed = -1;

    int32_t Count() const { return int32_t(Button.size()); }
    // Appends a caption with its first "&" removed (later ones stay).
    void AddButton(const QString &caption);
};
