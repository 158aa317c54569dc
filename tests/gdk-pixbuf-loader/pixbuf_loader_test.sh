#!/bin/sh
# The GdkPixbuf loader through GdkPixbuf itself, under Debian's
# /usr/bin/python3 with python3-gi: GdkPixbuf is given a loaders cache made
# by gdk-pixbuf-query-loaders over the module built here alone
# (GDK_PIXBUF_MODULE_FILE), and a MIME database built from our
# kvftools.xml by update-mime-database as its only data folder
# (XDG_DATA_DIRS), so that it knows no other loader and no other type.
# Nothing is installed into the machine.
#   pixbuf_loader_test.sh QUERY_LOADERS MODULE MIME_XML MAKE_FIXTURES SAMPLES CLIENT
# The environment brings KVF_LIBRARY and PYTHONPATH for the client's
# reading through the library, and LD_PRELOAD in a sanitizer build.
set -eu
query_loaders=$1 module=$2 mime_xml=$3 make_fixtures=$4 samples=$5 client=$6

work=$(mktemp -d "${TMPDIR:-/tmp}/kvf-pixbuf-XXXXXX")
trap 'rm -rf "$work"' EXIT

if ! reason=$(/usr/bin/python3 -c 'import gi; gi.require_version("GdkPixbuf", "2.0")' 2>&1); then
    echo "Debian's /usr/bin/python3 cannot load GdkPixbuf (apt-get install python3-gi" \
         "gir1.2-gdkpixbuf-2.0): $reason"
    exit 1
fi

mkdir -p "$work/data/mime/packages" "$work/data-home" "$work/fixtures" "$work/home"
cp "$mime_xml" "$work/data/mime/packages/"
if ! out=$(update-mime-database "$work/data/mime" 2>&1); then
    echo "update-mime-database failed: $out"
    exit 1
fi
# A sanitizer build's module, loaded by the query program too, needs the
# runtimes preloaded there as well (LD_PRELOAD comes with the test).
if ! "$query_loaders" "$module" > "$work/loaders.cache" 2> "$work/query.log"; then
    echo "gdk-pixbuf-query-loaders failed:"
    cat "$work/query.log"
    exit 1
fi
"$make_fixtures" "$work/fixtures" "$samples"

HOME="$work/home" XDG_DATA_HOME="$work/data-home" XDG_DATA_DIRS="$work/data" \
    GDK_PIXBUF_MODULE_FILE="$work/loaders.cache" GDK_PIXBUF_MODULEDIR="$work/no-modules" \
    exec /usr/bin/python3 "$client" "$work/loaders.cache" "$module" "$work/fixtures"
