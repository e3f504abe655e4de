// Everything below the kitchen.
#include "common/Error.h"
#include "data/Query.h"
#include "methods/Formatting.h"
#include "printing/driver/PosPrinter.h"
#include "printing/report/ReportOutput.h"
#include "printing/run/PrintContext.h"
#include "printing/kitchen/KitchenRun.h"
