#pragma once

#include <QString>

#include <memory>

class CFBundle;

// Small file and bundle helpers that the offer window and the install steps share.
namespace install {

// Labels and message boxes show line feeds; the texts keep their carriage returns.
QString shown(QString text);
// A text value of a bundle's Info.plist; "" without bundle or value.
QString infoString(const std::shared_ptr<CFBundle> &bundle, const char *key);
// The bundle at path, or null when it is none.
std::shared_ptr<CFBundle> bundleAt(const QString &path);
// True when both paths name one file (links followed).
bool sameFile(const QString &a, const QString &b);
// True when something, a dangling link too, is at path.
bool existsNoFollow(const QString &path);
// A file name an Info.plist may give as the executable: one plain path component.
bool plainName(const QString &name);

} // namespace install
