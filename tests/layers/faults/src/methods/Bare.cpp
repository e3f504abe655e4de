// A bare name found nowhere.
#include "methods/Formatting.h"
#include "Nowhere.h"
