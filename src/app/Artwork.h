#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace comanda::app {

// The window's pictures, drawn by code so that the program carries no image
// files.

// A tablet showing charts on a circular teal background, 128 x 128, with a
// transparent surround. Also the application's icon.
QPixmap tabletPicture();

// A red square with a white cross, 48 x 48.
QPixmap closePicture();

// The application's icon: the tablet picture.
QIcon applicationIcon();

// The colour of the warning sign.
inline constexpr QRgb WarningSignColour = 0xffffc400;

// The tablet picture with a warning sign over its lower right part: an amber
// triangle with a dark edge and exclamation mark, 128 x 128. The icon while
// a printer fails.
QPixmap warningPicture();
QIcon applicationWarningIcon();

} // namespace comanda::app
