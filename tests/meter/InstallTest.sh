#!/bin/sh
# Installs the build into a prefix of its own and starts the installed HX730 from there: it must find
# its two libraries beside it, name nothing of the build tree, and come with its desktop entry and icon.
# usage: InstallTest.sh <build folder> <cmake>
set -eu
build=$1
cmake=${2:-cmake}
work=$(mktemp -d "${TMPDIR:-/tmp}/hx730-install.XXXXXX")
pid=
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
# HX730's component alone: it must carry everything the program needs.
"$cmake" --install "$build" --prefix "$prefix" --component HX730 >/dev/null

for file in bin/HX730 lib/libvorlix-hw.so.1 lib/libvorlix-m.so.1 \
            share/applications/hx730.desktop share/icons/hicolor/scalable/apps/vorlix-hx730.svg; do
    [ -e "$prefix/$file" ] || fail "$file is not installed"
done
[ -x "$prefix/bin/HX730" ] || fail "bin/HX730 cannot be run"

entry=$prefix/share/applications/hx730.desktop
grep -qx "Exec=$prefix/bin/HX730" "$entry" || fail "the desktop entry does not start the installed program"
grep -qx "Icon=vorlix-hx730" "$entry" || fail "the desktop entry names no installed icon"
grep -qx "Type=Application" "$entry" || fail "the desktop entry is no application"

# The program finds its libraries through a path relative to itself, never through the build tree.
# Only the run paths of the dynamic section count: debug information names the build folder anyway.
run_path() { readelf -d "$1" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p'; }
build_abs=$(cd "$build" && pwd -P)
for file in bin/HX730 lib/libvorlix-hw.so.1 lib/libvorlix-m.so.1; do
    case "$(run_path "$prefix/$file")" in *"$build_abs"*) fail "$file has a run path into the build folder" ;; esac
done
case "$(run_path "$prefix/bin/HX730")" in
    '$ORIGIN/'*) ;;
    *) fail "bin/HX730 has no run path relative to itself" ;;
esac
# Nor does any installed text file (the desktop entry) name the build folder.
if grep -rIlF "$build_abs" "$prefix" >"$work/naming"; then
    fail "installed files name the build folder: $(cat "$work/naming")"
fi
for lib in libvorlix-hw.so.1 libvorlix-m.so.1; do
    resolved=$(env -u LD_LIBRARY_PATH ldd "$prefix/bin/HX730" | awk -v l="$lib" '$1 == l { print $3 }')
    [ -n "$resolved" ] || fail "$lib is not found"
    [ "$(realpath "$resolved")" = "$(realpath "$prefix/lib/$lib")" ] || fail "$lib resolves to $resolved"
done

# Started from its prefix on the simulated instrument, it runs until it is told to end.
mkdir -p "$work/home"
env -i PATH=/usr/bin:/bin HOME="$work/home" QT_QPA_PLATFORM=offscreen \
    "$prefix/bin/HX730" >"$work/output" 2>&1 &
pid=$!
sleep 1
kill -0 "$pid" 2>/dev/null || { cat "$work/output" >&2; fail "the installed HX730 ended by itself"; }
kill -TERM "$pid"
wait "$pid" || true
pid=
echo "installed into $prefix and ran from there"
