#!/bin/sh
# Builds the Debian package (scripts/package.sh) and checks it without
# installing it: its contents and fields (dpkg-deb -c / -f), lintian without
# errors, and the unpacked programs: pelorix --version, and pelorix starting
# the desktop program from the installed layout.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
dir=build-package
mkdir -p "$dir"
./scripts/package.sh "$dir" >"$dir/package.log" 2>&1 || { cat "$dir/package.log"; exit 1; }

version=$(sed -n 's/^project(pelorix VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
deb="$dir/pelorix_${version}_$(dpkg --print-architecture).deb"
fail() { echo "package check: $*" >&2; exit 1; }
[ -f "$deb" ] || fail "no $deb"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/pelorix ./usr/libexec/pelorix/pelorix-desktop \
         ./usr/share/applications/pelorix.desktop ./usr/share/icons/hicolor/scalable/apps/pelorix.svg \
         ./usr/share/man/man1/pelorix.1.gz ./usr/share/doc/pelorix/copyright ./usr/share/doc/pelorix/changelog.gz; do
    echo "$contents" | grep -qx "$f" || fail "$f is missing"
done
outside=$(echo "$contents" | grep -v '^\./usr/' | grep -vx '\./' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = pelorix ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), the project's is $version"
for d in libc6 libstdc++6 libfmt9 libqt6widgets6 qt6-qpa-plugins; do
    field Depends | grep -q "\(^\|, \)$d\( \|,\|$\)" || fail "Depends lacks $d: $(field Depends)"
done
for r in libmariadb3 libpq5 libfbclient2 libsecret-1-0 gnome-keyring; do
    field Recommends | grep -q "$r" || fail "Recommends lacks $r: $(field Recommends)"
done

# lintian: errors fail the check; whatever else it says is printed.
status=0
out=$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1) || status=$?
echo "$out" | grep -v '^running with root privileges' || true
[ "$status" -eq 0 ] || fail "lintian reports errors (status $status)"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked/root"
mkdir "$unpacked/work"
first=$("$unpacked/root/usr/bin/pelorix" --version | head -n 1)
[ "$first" = "pelorix $version" ] || fail "pelorix --version: $first"
# Without a subcommand the unpacked pelorix starts the unpacked desktop
# program; given no usable window platform, Qt says so and ends it.
# (The status is noted inside the subshell, whose stderr takes the shell's
# report of the abort.)
echo 0 >"$unpacked/status"
(cd "$unpacked/work" && { QT_QPA_PLATFORM=pelorix-none "$unpacked/root/usr/bin/pelorix" >../out 2>&1 \
                          || echo $? >../status; }) 2>/dev/null
grep -q 'Qt platform plugin "pelorix-none"' "$unpacked/out" \
    || fail "pelorix did not start the installed desktop program (status $(cat "$unpacked/status")): $(cat "$unpacked/out")"
echo "package check: $deb passed"
