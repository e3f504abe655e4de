// The entry: everything below it.
#include "common/Error.h"
#include "data/Settings.h"
#include "methods/Lookups.h"
#include "printing/preview/PreviewPrinterPort.h"
#include "server/TServerContainer1.h"
#include "app/CommandLine.h"
