#include "emu_monitor.h"

void emu_finish_display() {}
