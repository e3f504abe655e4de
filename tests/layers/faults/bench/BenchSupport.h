#pragma once
// The benchmarks: src/ and the tools.
#include "RpcClient.h"
#include "server/TServerContainer1.h"
