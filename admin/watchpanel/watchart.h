// watchpanel's pictures, drawn at run time: the window's icon (also its
// minimized picture and the tray's), the runtime state lights and the splash.
#pragma once

#include <QIcon>
#include <QPixmap>

class QWidget;

namespace watch {

enum class StateLight { running, changing, stopped };

QIcon WindowIcon();
QIcon TrayIcon();
QPixmap StatePicture(StateLight light);
// A name for the light, for its accessible name.
const char* StateName(StateLight light);
QPixmap SplashPicture();

// Shows the splash window: borderless, the picture's size, centred on the screen,
// the arrow cursor; it deletes itself after lifetimeMs. One at a time: a second
// call while one shows returns the one shown.
QWidget* ShowSplash(int lifetimeMs = 4000);

}  // namespace watch
