// Common reaching into the data layer and into the client tool (a bare name found in tools/).
#include "Log.h"
#include "data/Settings.h"
#include "RpcClient.h"
