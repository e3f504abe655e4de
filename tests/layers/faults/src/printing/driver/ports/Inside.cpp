// The ports may use their own header.
#include "printing/driver/ports/PrinterPorts.h"
