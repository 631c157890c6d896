#!/bin/sh
# Renders every window of the desktop program to PNG, with sample data:
#   scripts/screenshots.sh [OUTPUT_DIR]      (default: docs/screenshots)
# Uses Qt's offscreen platform; set QT_QPA_PLATFORM=xcb to render under Xvfb
# instead (xvfb-run is then used when no display is set). Builds the renderer
# when it is missing.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$here/docs/screenshots"}
build=${PELORIX_BUILD_DIR:-"$here/build"}

if [ ! -x "$build/pelorix_screenshots" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" --target pelorix_screenshots
fi

platform=${QT_QPA_PLATFORM:-offscreen}
if [ "$platform" = xcb ] && [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a env QT_QPA_PLATFORM=xcb "$build/pelorix_screenshots" "$out"
fi
QT_QPA_PLATFORM=$platform exec "$build/pelorix_screenshots" "$out"
