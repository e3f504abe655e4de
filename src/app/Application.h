#pragma once

#include <QStringList>

namespace comanda::app {

// Whether the process runs with its window: not when --headless is among the
// arguments, and only where a display is available (on X11 and Wayland
// desktops: DISPLAY or WAYLAND_DISPLAY set, or a Qt platform named in
// QT_QPA_PLATFORM). Decided before the application object exists, since it
// decides which one to create.
bool wantsWindow(int argc, char **argv);

// Runs the server on the application object that main() created (a
// QApplication when `withWindow`, otherwise a QCoreApplication), from the
// command line to the end of the event loop, and returns the exit code.
//
// With the window: the main window is created hidden behind its icon, then
// the server container, which starts listening, and the window follows the
// server's printer board (TForm1::watchPrinters); the event loop runs until
// "Fechar Servidor", the window's close button, SIGINT or SIGTERM; then the
// server is stopped and the window destroyed. A start-up error (the port
// cannot be bound) is shown in a message box titled "Application Error" and
// ends the run with exit code 1.
// Headless: the server runs until SIGINT or SIGTERM; start-up errors go to the
// log (standard error) and give exit code 1.
int runServer(const QStringList &arguments, bool withWindow);

} // namespace comanda::app
