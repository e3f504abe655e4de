#pragma once

namespace comanda {

// Makes the event loops of the threads the process starts (the sessions'
// workers and the server's other threads) wait in poll(2) through Qt's own
// dispatcher instead of a GLib main context. Under GLib every socket
// notifier turned on or off (a pair for each answer a session writes)
// wakes the context through its event descriptor, which more than doubles
// the system calls of a request. The main thread keeps the dispatcher of
// its platform (the desktop's, for the notification icon).
//
// Qt chooses a thread's dispatcher when its event loop starts, from the
// environment, so call this at the start of main(), before any thread
// starts. Leaves an explicit choice in the environment alone.
void preferPlainThreadEventLoops();

} // namespace comanda
