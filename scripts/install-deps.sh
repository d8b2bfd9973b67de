#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running, testing and
# packaging need (dpkg-dev: dpkg-shlibdeps for the package's dependencies;
# man-db, desktop-file-utils, lintian: the package test checks the manual
# pages, the desktop entry and the package against Debian's rules).
# Run as root; does nothing when everything is already there.
set -euo pipefail

packages=(build-essential cmake firebird-dev libfbclient2 firebird3.0-server firebird3.0-utils
          qt6-base-dev libgtest-dev libgmock-dev xvfb xauth dpkg-dev man-db desktop-file-utils
          lintian clang-format git firebird3.0-examples time)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q "${missing[@]}"
