// The texts kvfstamp prints for a file's problems.
#pragma once

#include <string>

#include "stamp_reading.h"

// The cause of a failure, as it follows "kvfstamp: NAME: ".
std::string stamp_problem_text(const StampOutcome& outcome);

// The warning about colour indices outside the map, or "" when none.
std::string stamp_warning_text(const StampOutcome& outcome);

// A short description of an image type code ("run-length encoded, true colour").
const char* stamp_image_type_text(unsigned type);
