#!/bin/sh
# GNOME's thumbnail factory makes the thumbnail of every fixture and bundled
# sample from a staged install of kvftools, as Nautilus would, with the
# factory's own sandbox on; nothing is installed into the machine:
# - the kvftools component is installed into a temporary prefix;
# - the factory's only data folder (XDG_DATA_DIRS) holds just our
#   thumbnailer entry and a MIME database built from our package file by
#   update-mime-database, so it knows no other thumbnailer and Gio no other
#   type; HOME, XDG_DATA_HOME, the caches and TMPDIR are temporary folders;
# - kvf-thumbnailer is seen under /usr (the sandbox shows /usr alone) only
#   inside a private mount namespace of this test: a tmpfs over
#   /usr/local/bin with the staged program bound onto a file in it.
# Where the machine cannot make a mount namespace or run bubblewrap, the
# test says why and is skipped (status 77).
#   factory_test.sh CMAKE BUILD_DIR MAKE_FIXTURES SAMPLES_DIR CLIENT_SCRIPT
set -eu
cmake=$1 build=$2 make_fixtures=$3 samples=$4 client=$5

work=$(mktemp -d "${TMPDIR:-/tmp}/kvf-factory-XXXXXX")
trap 'rm -rf "$work"' EXIT

if ! reason=$(unshare -m true 2>&1); then
    echo "skipped: no private mount namespace can be made here (unshare -m: $reason)"
    exit 77
fi
# A sandbox as the factory makes it: /usr alone, the system's folders as
# links into it, every namespace unshared.
if ! reason=$(bwrap --ro-bind /usr /usr --symlink usr/lib /lib --symlink usr/lib64 /lib64 \
                    --symlink usr/bin /bin --proc /proc --dev /dev --unshare-all \
                    --die-with-parent /usr/bin/true 2>&1); then
    echo "skipped: bubblewrap cannot run the factory's sandbox here ($reason)"
    exit 77
fi

if ! reason=$(/usr/bin/python3 -c 'import gi; gi.require_version("GnomeDesktop", "3.0")' 2>&1); then
    echo "Debian's /usr/bin/python3 cannot load GnomeDesktop (apt-get install python3-gi" \
         "gir1.2-gnomedesktop-3.0): $reason"
    exit 1
fi

stage=$work/stage data=$work/data fixtures=$work/fixtures
"$cmake" --install "$build" --prefix "$stage" --component kvftools >/dev/null
mkdir -p "$data/mime/packages" "$data/thumbnailers" "$fixtures" "$work/home" "$work/data-home" \
         "$work/cache" "$work/config" "$work/tmp"
cp "$stage/share/mime/packages/kvftools.xml" "$data/mime/packages/"
cp "$stage/share/thumbnailers/kvf.thumbnailer" "$data/thumbnailers/"
if ! out=$(update-mime-database "$data/mime" 2>&1); then
    echo "update-mime-database failed: $out"
    exit 1
fi
"$make_fixtures" "$fixtures" "$samples"

# A sanitizer build's thumbnailer runs in the sandbox as well, but its leak
# check cannot: it needs ptrace, which the sandbox forbids (the
# thumbnailer's other tests check leaks).
sanitizer_options=
if [ -n "${ASAN_OPTIONS+set}" ]; then
    sanitizer_options="ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0"
fi

# A clean environment: only what the factory and Gio are meant to see.
env -i PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 $sanitizer_options \
    HOME="$work/home" XDG_DATA_HOME="$work/data-home" XDG_DATA_DIRS="$data" \
    XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp" \
    GSETTINGS_SCHEMA_DIR=/usr/share/glib-2.0/schemas GSETTINGS_BACKEND=memory \
    GIO_USE_VFS=local \
    unshare -m sh -c '
        set -eu
        mount -t tmpfs -o mode=0755,size=1m kvf-factory-test /usr/local/bin
        : > /usr/local/bin/kvf-thumbnailer
        mount --bind -o ro "$1" /usr/local/bin/kvf-thumbnailer
        exec /usr/bin/python3 "$2" "$3"
    ' sh "$stage/bin/kvf-thumbnailer" "$client" "$fixtures"
