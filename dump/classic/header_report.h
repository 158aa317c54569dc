// The first section of the report: every header field and the image ID.
#pragma once

#include "reader/records.h"

void print_header_report(const FileInfo& info);
