// kvfinfo: a first argument of --json, --check, --help or --version runs
// the modes for scripts (batch/), with their own exit statuses; anything
// else the classic report (classic/), which always exits 0.
#pragma once

int kvfinfo_run(int argc, char** argv);
