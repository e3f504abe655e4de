// The data layer reaching up into the protocol, and the common layer into the data.
#include "data/Query.h"
#include "common/Log.h"
#include "server/JsonRpc.h"
