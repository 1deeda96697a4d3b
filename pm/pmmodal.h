// Running the thread's messages around a Qt window of one's own.
//
// For the FILEDLG library (and any code that shows a Qt dialog of its own):
// never call a Qt exec() (QDialog::exec, QFileDialog::getOpenFileName, ...),
// which would freeze the layer's message queue, and never use Qt's window
// modality, which would also block the message boxes shown over the window.
// Run the window with pm::RunModal instead, with a predicate that says when
// it is done, e.g. a flag set from the dialog's finished() signal:
//
//     bool done = false;
//     QObject::connect(dialog, &QDialog::finished, [&] { done = true; });
//     if (!pm::RunModal(dialog, owner, pm::ModalScope::Program, [&] { return done; }))
//         { /* WM_QUIT came */ }
//
// The loop dispatches every message of the thread, in order, and lets Qt
// process its events while the queue is empty, without busy waiting. A
// WM_QUIT ends it (answering false) and stays queued for the outer loop.
// pm::WidgetFromHwnd (pmqt.h) gives an owner's widget.
#pragma once

#include <functional>

#include "pmdef.h"

class QWidget;

namespace pm {

// Dispatches the thread's messages until done() holds (true) or WM_QUIT
// arrives (false; the WM_QUIT stays queued).
bool RunMessagesUntil(const std::function<bool()> &done);

// Dispatches every message already queued, and lets Qt process the events
// already waiting, without waiting for more. For tests.
void DispatchPendingMessages();

// Which windows a modal window keeps from taking input: its owner's
// top-level window, or every other window of the program.
enum class ModalScope { Owner, Program };

// The one modal sequence of dialogs, message boxes and the file dialog. The
// owner's top-level window (nullptr: none) is disabled, and with
// ModalScope::Program every other visible top-level window too; window is
// shown above the owner (or above the window that was active), raised and
// made active, then shown() runs (to place the focus inside it); the
// thread's messages run as in RunMessagesUntil. Then window is hidden, what
// was disabled is enabled again, and the owner's window (without one, the
// window that was active before) is made active, with the keyboard focus;
// while an outer modal window still blocks it, that modal window is.
bool RunModal(QWidget *window, QWidget *owner, ModalScope scope, const std::function<bool()> &done,
              const std::function<void()> &shown = {});

// A message box over a Qt window of one's own (the owner, which it blocks),
// run by RunModal: MB_OK with MB_ICONEXCLAMATION or no icon, the text plain
// UTF-8, a NULL caption titled "Error". MBID_OK, or MBID_ERROR.
USHORT MessageBoxOver(QWidget *owner, PCSZ pszText, PCSZ pszCaption, USHORT flStyle);

}  // namespace pm
