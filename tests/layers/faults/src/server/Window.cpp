// The server reaching up into the window.
#include "printing/kitchen/KitchenRun.h"
#include "server/JsonRpc.h"
#include "app/TForm1.h"
