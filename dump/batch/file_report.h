// One file's line in the modes for scripts (--json, --check): a JSON
// object, or the check line "PATH: VERDICT[: problems]".  Both end in a
// newline.
#pragma once

#include <string>

#include "batch/file_check.h"

// `path` is the name found, or the name as given when none was found;
// `given`, when not empty, the name as given for a file found by another
// name (the key "given", right after "path").  With `tables`, the
// colour-correction and scan-line tables are included when they were
// loaded.
void append_json_line(std::string& out, const std::string& path, const std::string& given,
                      const FileCheck& check, bool tables);
// The path is written terminal-safe (see terminal_text.h) with `terminal`
// and whenever it holds a control character; otherwise byte for byte.
void append_check_line(std::string& out, const std::string& path, const FileCheck& check,
                       bool terminal);
