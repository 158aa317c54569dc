// The developer directory line of an extended file.
#pragma once

#include <cstdio>

#include "kvf/records.h"

void report_developer_area(FILE* file, const KvfFileInfo& info);
