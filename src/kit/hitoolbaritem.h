#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class CFString;
class CGImage;
class FolderItem;
class HIToolbar;

// The program's handle on one toolbar item: identifier, label, help texts, enabled state,
// attribute flags, command, image, the toolbar holding it, and the action handler through which a
// click reaches the toolbar object. A wrapper never owns the item: any number of wrappers may
// exist for one, and dropping one changes nothing. A failing service call goes to HandleError,
// which does nothing: getters fall back to an empty value. GUI thread only.
class HIToolbarItem
{
public:
    // Creates a new item with the identifier and installs its action handler.
    explicit HIToolbarItem(const QString &identifier);
    // Wraps an existing item (0 for none: every call then fails silently).
    explicit HIToolbarItem(int32_t handle);
    virtual ~HIToolbarItem() = default;

    // The identifiers of the items the toolbar service makes itself.
    static QString kSeparatorIdentifier();
    static QString kSpaceIdentifier();
    static QString kFlexibleSpaceIdentifier();
    static QString kCustomizeIdentifier();

    // Attribute bits.
    static int32_t kAllowDuplicates() { return 1; }
    static int32_t kCantBeRemoved() { return 2; }
    static int32_t kAnchoredLeft() { return 4; }
    static int32_t kSelected() { return 128; }

    QString Identifier() const;
    int32_t Handle() const { return pHandle; }

    void setCaption(const QString &caption);
    // Nil when the label cannot be read.
    std::shared_ptr<CFString> Caption() const;
    // The texts last given to this wrapper (not read back from the item).
    void setHelpTag(const QString &text);
    QString HelpTag() const { return pShortHelpTag; }
    void setLongHelpTag(const QString &text);
    QString LongHelpTag() const { return pLongHelpTag; }
    bool Enabled() const;
    void setEnabled(bool enabled);

    bool AllowDuplicates() const;
    void setAllowDuplicates(bool on);
    bool CantBeRemoved() const;
    void setCantBeRemoved(bool on);
    bool AnchoredLeft() const;
    void setAnchoredLeft(bool on);
    bool Selected() const;
    void setSelected(bool on);

    // Four characters; a text of another length is padded with spaces or cut.
    QString CommandID() const;
    void setCommandID(const QString &command);

    // The reference of the toolbar holding the item; 0 when none.
    int32_t ToolbarHandle() const;
    // The live toolbar object holding the item; nullptr when none.
    HIToolbar *Toolbar() const;

    void SetImage(const std::shared_ptr<CGImage> &image);
    void SetImageFromFile(const std::shared_ptr<FolderItem> &file);
    // The desktop's icon of a creator and type code ("macs", "flpy": the disk).
    void SetImageFromIcon(const QString &creator, const QString &type);

    // Receives the status of every failing service call. Does nothing.
    virtual void HandleError(int32_t status);

private:
    void SetHelpTags();
    void ChangeAttributes(int32_t set, int32_t clear);
    int32_t GetAttributes() const;
    bool InstallCarbonEventsHandler();
    bool flag(int32_t bit) const { return (GetAttributes() & bit) == bit; }
    void setFlag(int32_t bit, bool on) { on ? ChangeAttributes(bit, 0) : ChangeAttributes(0, bit); }

    QString pShortHelpTag;
    QString pLongHelpTag;
    int32_t pHandle = 0;
};
