// The temporary files a program is writing (an output's replacement before
// its rename), kept where a termination signal's handler finds them, so
// that a program stopped half-way leaves none behind.
#pragma once

// Records `path` as a temporary file being written; returns the slot to
// give back, or -1 when the name is too long or every slot is taken (the
// file is then not removed on a signal).
int hold_temporary_file(const char* path);

// The file of `slot` (>= 0) was renamed or removed: no longer the
// handler's to remove.
void let_go_temporary_file(int slot);

// Removes every temporary file held now.  Async-signal-safe: called from
// the termination signals' handler (program_signals).
void remove_temporary_files_now();
