#pragma once
// A check reaching into the kitchen, its sibling.
#include "printing/check/CheckLayout.h"
#include "printing/kitchen/KitchenRun.h"
