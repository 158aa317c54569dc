#!/bin/sh
# Writes into file $2 the linker arguments that link exactly the shared
# libraries program $1 needs, one per line: -L for each folder of its run
# path, then -l:NAME for each NEEDED entry, in the program's order.
set -eu
dynamic="$(readelf -d "$1")"
{
  printf '%s\n' "$dynamic" | sed -n -e 's/.*(RPATH).*\[\(.*\)\]/\1/p' -e 's/.*(RUNPATH).*\[\(.*\)\]/\1/p' | tr ':' '\n' | sed '/^$/d; s/^/-L/'
  printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/-l:\1/p'
} >"$2.tmp"
mv "$2.tmp" "$2"
