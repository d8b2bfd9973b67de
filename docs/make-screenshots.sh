#!/usr/bin/env bash
# Remakes the pictures of the window in docs/ from fresh sample databases in
# /tmp/zq-sample (made and removed here), under a real X server (Xvfb) as a
# desktop draws them; without xvfb-run, on Qt's offscreen platform.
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
# The target with a CHECK that some rows break, for a run that fails.
cp "$samples/target.fdb" "$samples/target-check.fdb"
isql-fb -q -user SYSDBA "$samples/target-check.fdb" <<'SQL'
ALTER TABLE ORDER_LINE ADD CONSTRAINT FEW_LINES CHECK (LINE_NO < 3);
COMMIT;
SQL
# The window keeps its choices; these pictures start from none.
export XDG_CONFIG_HOME="$samples/config"
if command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1024x768x24" env QT_QPA_PLATFORM=xcb \
        "$build/ui/zqwindow_screenshots" "$samples" docs
else
    QT_QPA_PLATFORM=offscreen "$build/ui/zqwindow_screenshots" "$samples" docs
fi
