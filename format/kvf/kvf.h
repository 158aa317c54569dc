// libkvf: reading KVF raster image files.  Include this one header.
#pragma once

#include "kvf/export.h"
#include "kvf/lookup.h"
#include "kvf/reading.h"
#include "kvf/records.h"
#include "kvf/source.h"
#include "kvf/status.h"
