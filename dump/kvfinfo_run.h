// The whole kvfinfo run: banner, name, lookup, report.  Always returns 0,
// with standard output flushed and everything it loaded released.  A first
// argument of --json, --check, --help or --version runs those modes
// instead, with their own exit statuses.
#pragma once

int kvfinfo_main(int argc, char** argv);
