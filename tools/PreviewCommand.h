#pragma once

// The client's preview command, a picture of what a printer received:
//
//   comanda-client preview [--model NAME] [--code-page N] [--text] INPUT [-o OUTPUT.png]
//
// INPUT holds the bytes that reached a port (a file port's output, bytes
// captured from a network printer, a preview station's .bin file). They are
// read back as a printer of the model (default ppEscPosEpson) prints them,
// with the code page N (852, 850 or 860; default 852) until the bytes select
// another, and painted to OUTPUT.png (default: INPUT with the extension
// .png). --text also prints the receipt's rows on standard output. No
// server is needed. The command comes first, before any other argument.
namespace comanda::client {

// True when the command line asks for the preview.
bool isPreviewCommand(int argc, char **argv);

// Runs it with an application of its own (a GUI application on the
// offscreen platform, for the fonts); returns the exit code: 0 done, 1
// failed (the reason on standard error), 2 a command line it cannot use.
int runPreviewCommand(int argc, char **argv);

} // namespace comanda::client
