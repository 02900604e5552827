#pragma once

// Typed preferences the windows keep between runs. Every read goes to the preference store and
// every write is handed to it at once; nothing here writes the file (whoever changes preferences
// calls CFPreferences::Synchronize when it is done).

#include "platform/cfarray.h"

#include <QString>

#include <memory>

class Prefs
{
public:
    // The main window's Strength slider position; 100 when never stored.
    static qint32 Strength();
    static void setStrength(qint32 value);
    // Upper index of the photo list saved at the last close; -1 when no list is saved.
    static qint32 lastPictureCount();
    static void setLastPictureCount(qint32 value);
    // The main window's frame as "left:top:width:height"; "" when never stored.
    static QString windowSize();
    static void setWindowSize(const QString &value);
    // The file information panel's top, left and height; nil when never stored or when the stored
    // value is no array.
    static std::shared_ptr<CFArray> fileInfoWindowSize();
    // NilObjectException for a nil array; the caller's array stays the caller's.
    static void setFileInfoWindowSize(const std::shared_ptr<CFArray> &value);
};
