#pragma once
// A driver header that reaches up into the print runs.
#include "printing/driver/PrinterProfile.h"
#include "printing/run/PrintContext.h"
#include <QString>
