// The Qt side of the layer: the widget behind a window handle and the window
// behind a widget. For code built on Qt that works with the layer's windows
// (FILEDLG parents its Qt dialog on its owner's widget) and for tests, which
// click, type into, grab and inspect the windows through Qt Test.
#pragma once

#include "pmdef.h"

class QWidget;

namespace pm {

// The widget behind a window (the frame, client, a control, a dialog), or
// nullptr for a handle that is not a live window or for HWND_DESKTOP.
QWidget *WidgetFromHwnd(HWND hwnd);
// The window whose widget this is, or NULLHANDLE.
HWND HwndFromWidget(const QWidget *widget);

}  // namespace pm
