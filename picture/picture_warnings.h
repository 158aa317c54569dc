// The warnings a decoded picture gives, as kvfstamp and kvfconvert print
// them after "PROGRAM: FILE: ".
#pragma once

#include <cstdint>
#include <string>

// Pixels whose colour index the map does not hold, drawn opaque black;
// "" when there were none.
std::string colour_index_warning_text(uint64_t count, uint32_t first);
