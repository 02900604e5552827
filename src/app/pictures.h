#pragma once

#include <QImage>

#include <memory>

// The pictures kept in the bundle's Resources folder as "<name>.png". Each is read on its first use
// and kept for the life of the process; a file that cannot be read gives nil and is read again at
// the next call. Main thread only.
std::shared_ptr<QImage> UpgradeScreen();
std::shared_ptr<QImage> alignImagesIcon();
std::shared_ptr<QImage> dropImage();
std::shared_ptr<QImage> ImageAdd();
std::shared_ptr<QImage> ImageRemove();
std::shared_ptr<QImage> twitter();
std::shared_ptr<QImage> UpgradeToPro();

// Forgets every kept picture, so each is read again at its next use. The program keeps its pictures
// for its whole life; this is for code that changes the bundle they come from (the tests).
void forgetPictures();
