#pragma once
// A folder no rule names.
#include "common/Error.h"
