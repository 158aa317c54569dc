// The developer directory line of an extended file.
#pragma once

#include "reader/records.h"
#include "reader/source.h"

void report_developer_area(const FileSource& file, const FileInfo& info,
                           ReadResult* failure = nullptr);
