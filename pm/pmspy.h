// Watching the messages that reach window procedures, for tests that expect
// a sequence of messages: what a call sends to which window, in which order,
// with which parameters.
#pragma once

#include <functional>

#include "pmdef.h"

namespace pm {

// Called with each message just before a window procedure gets it (sent, or
// dispatched from the queue).
using MessageSpy = std::function<void(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2)>;

// Installs spy (an empty one: none) and gives back the one it replaces.
MessageSpy SetMessageSpy(MessageSpy spy);

}  // namespace pm
