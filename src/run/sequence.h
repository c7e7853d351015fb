// The re-initialisation sequence of DIVUVOD: the checklist, then every table of the catalogue
// emptied and its index files built afresh, in work areas 1 and 2; at the end the sales and
// inventory tables opened again with their index files (lines 60 to 162).
#pragma once

#include "core/runtime.h"

namespace run {

void reinitialise_tables(core::Runtime& rt);

}  // namespace run
