// A report reaching into the ports' own header, and into the server.
#include "printing/driver/ports/PrinterPorts.h"
#include "printing/driver/ports/SpoolerQueue.h"
#include "server/ClientSession.h"
