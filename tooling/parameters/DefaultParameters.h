#pragma once

#include "parameters/CertParameters.h"

namespace sealbright {

// The window's fields as it opens, which the command line takes for what it is not given: a
// 2048-bit key, 365 days, the names "key", "CA", "sub_CA" and "User", every other field empty.
CertParameters DefaultParameters();

} // namespace sealbright
