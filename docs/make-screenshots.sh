#!/usr/bin/env bash
# Remakes the pictures of the window in docs/ from fresh sample databases in
# /tmp/zq-sample (made and removed here). Needs no display: Qt's offscreen
# platform renders the same pixels.
# Usage: docs/make-screenshots.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" --target zqwindow_screenshots -j "$(nproc)" >/dev/null
samples=/tmp/zq-sample
rm -rf "$samples"
trap 'rm -rf "$samples"' EXIT
scripts/make-sample-dbs.sh "$samples" >/dev/null
QT_QPA_PLATFORM=offscreen "$build/ui/zqwindow_screenshots" "$samples" docs
