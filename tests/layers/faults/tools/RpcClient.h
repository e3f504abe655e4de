#pragma once
// The client tool: the whole of src/, but not the benchmarks.
#include "app/CommandLine.h"
#include "server/JsonRpc.h"
#include "BenchSupport.h"
