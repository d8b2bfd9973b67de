#!/usr/bin/env bash
# Builds the Debian package of zqpump and zqdatapump (as root on Debian 12):
# installs what is missing, builds, then writes build/zqdatapump_VERSION_ARCH.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
cd build
cpack -G DEB
