#!/usr/bin/env bash
# Takes a picture of the main window after a small program has drawn a word
# and a line on the virtual screen, under a virtual X server.
# Usage: tools/screenshot.sh [build folder] [picture file]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-debug}
OUT=${2:-$PWD/main-window.png}
cmake --build "$BUILD" --target tarnivo_tests
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
TARNIVO_SCREENSHOT="$OUT" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
  "$BUILD/bin/tarnivo_tests" --gtest_filter='MainWindowTest.Screenshot'
echo "Saved $OUT"
