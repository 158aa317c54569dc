// The first section of the report: every header field and the image ID.
#pragma once

#include "kvf/records.h"

void print_header_report(const KvfFileInfo& info);
