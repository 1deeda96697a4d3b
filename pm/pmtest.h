// Test support: the Qt widgets behind window handles, so that Qt Test can
// click, type into, grab and inspect the windows of the layer.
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
