// The real-port back end: the board reached through the machine's own ports
// and its window mapped from physical memory (x86 Linux).  Only programs
// link it, with the machine itself (port_machine.cpp) or, in the tests, the
// stand-in of tests/hooks; the driver's library does not.
#pragma once

#include <string>

#include "kalvo_io.h"

// The record to give the driver (board_use_io).  Its open maps the 32 KB
// window at segment * 16 and asks for the board's four port blocks; when
// either is refused, one line on standard error names the cause and the
// remedy.  Afterwards only the board's own ports and window are touched.
const KalvoIo* port_backend();

// For the message when no board answered: that the machine's ports were
// tried; empty when the last open gave no access (its cause is named).
std::string port_backend_reach_text();
