// One open KVF file's image written in the format chosen for it: decoded
// row by row into a PNG (a palette PNG for a colour map that fits), a TIFF
// or a Netpbm file, or re-encoded as KVF.
#pragma once

#include <string>

#include "kvf/kvf.h"
#include "output_format.h"
#include "output_run.h"
#include "output_target.h"

// Writes the image of an open reader to `path` (or standard output), its
// failures and warnings reported as "kvfconvert: NAME: ...", the warnings
// only when not `quiet` (--partial's line always).  `format` is not
// automatic.
bool convert_image(OutputRun& run, const FormatOptions& options, OutputFormat format,
                   KvfReader* reader, const std::string& name, const std::string& path,
                   const OutputTarget& target, bool quiet);

// Why the image cannot be decoded, from the status of the call that failed.
std::string image_failure_text(const KvfReader* reader, KvfStatus status);
