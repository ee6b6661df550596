// Reading the host's start-up option text (the "-name=value" words the runtime was started with).
#pragma once

#include <cstdint>

namespace qpr {

// The value of start-up option `optionName` ("-rngseed" or "rngseed"): 0 when the option is not
// given, 1 when it is given without a value (or with one that is not a number), else its number
// wrapped to 32 bits. Names compare without regard to case; a '*' in the text where a name stops
// agreeing stands for the rest of the name. The last mention wins; finding the option
// acknowledges the host's option text.
int32_t hostOptionValue(const char* optionName);

}  // namespace qpr
