// The whole kvfinfo run: banner, name, lookup, report.  Always returns 0,
// with standard output flushed and everything it loaded released.
#pragma once

int kvfinfo_main(int argc, char** argv);
