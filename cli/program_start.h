// What every program of kvftools does first, before it opens anything.
#pragma once

// Makes sure descriptors 0, 1 and 2 are open (on /dev/null when closed), so
// that no file the program opens later can take the place of standard
// input, output or error; and ignores SIGXFSZ, so that a file-size limit
// turns into a write error (EFBIG) the program reports instead of a death
// that leaves temporary files behind.  Returns false only when a closed
// descriptor could not be reopened; the program then stops with status 1.
bool program_start();
