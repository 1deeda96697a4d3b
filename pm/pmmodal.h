// Running the thread's messages around a Qt window of one's own.
//
// For the FILEDLG library (and any code that shows a Qt dialog of its own):
// never call a Qt exec() (QDialog::exec, QFileDialog::getOpenFileName, ...),
// which would freeze the layer's message queue. Show the Qt window instead
// and call pm::RunMessagesUntil with a predicate that says when it is done,
// e.g. a flag set from the dialog's finished() signal:
//
//     bool done = false;
//     QObject::connect(dialog, &QDialog::finished, [&] { done = true; });
//     dialog->show();
//     if (!pm::RunMessagesUntil([&] { return done; })) { /* WM_QUIT came */ }
//
// The loop dispatches every message of the thread, in order, and lets Qt
// process its events while the queue is empty, without busy waiting. A
// WM_QUIT ends it (answering false) and stays queued for the outer loop.
// To block a window of the program meanwhile, disable it with
// WinEnableWindow(owner, FALSE) and enable it again afterwards;
// pm::WidgetFromHwnd (pmqt.h) gives the owner's widget for parenting.
#pragma once

#include <functional>

#include "pmdef.h"

namespace pm {

// Dispatches the thread's messages until done() holds (true) or WM_QUIT
// arrives (false; the WM_QUIT stays queued).
bool RunMessagesUntil(const std::function<bool()> &done);

// Dispatches every message already queued, and lets Qt process the events
// already waiting, without waiting for more. For tests.
void DispatchPendingMessages();

}  // namespace pm
