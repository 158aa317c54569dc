// What the emulated board displays, decoded from the registers the driver
// wrote: the PNG snapshot and the terminal preview.
#pragma once

// Called once at process exit: writes KALVO_SIM_SNAPSHOT and draws
// KALVO_SIM_DISPLAY=term when they are set.
void emu_finish_display();
