#pragma once

#include <QString>

// Interface texts that several parts of the program share, each read afresh through the
// localised-text lookup under "constants.<name>".
namespace constants {

QString addPhotos(const QString &language = QString());
QString removePhotos(const QString &language = QString());
QString savePhotos(const QString &language = QString());
QString addPhotosHelpTag(const QString &language = QString());
QString removePhotosHelpTag(const QString &language = QString());
QString savePhotosHelpTag(const QString &language = QString());
QString editInJolliveraPhotos(const QString &language = QString());
QString strength(const QString &language = QString());
QString openingImageAtIndex(const QString &language = QString());
QString openingImages(const QString &language = QString());
QString pseudoHdrfromASingleImage(const QString &language = QString());
QString toneMapping(const QString &language = QString());
QString alignImages(const QString &language = QString());
QString aligningImages(const QString &language = QString());
QString kCancel(const QString &language = QString());

// The tracking query the welcome and promotion windows append to their links; nothing assigns it,
// so it stays empty (the Help menu's links use the application object's own urlTag).
extern QString urlTag;

} // namespace constants
