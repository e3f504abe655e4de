#pragma once

#include "data/PrintingSettings.h"

namespace comanda::printing {

// The print runs take the [printing] section of the settings as the
// settings file's model holds it (data/PrintingSettings.h).
using data::KitchenOutput;
using data::PrintingSettings;

} // namespace comanda::printing
