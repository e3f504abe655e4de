#pragma once

#include "app/CommandLine.h"

namespace comanda::app {

// Runs the server on the application object that main() created (a
// QApplication when `withWindow`, otherwise a QCoreApplication), from the
// command line parsed before it to the end of the event loop, and returns
// the exit code.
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
int runServer(const CommandLine &commandLine, bool withWindow);

} // namespace comanda::app
