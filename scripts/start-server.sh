#!/usr/bin/env bash
# Starts the local Firebird server (127.0.0.1:3050) unless it already runs, and
# waits until it accepts connections. Works without systemd.
set -euo pipefail

port_open() { (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; }

if ! port_open; then
    /etc/init.d/firebird3.0 start >/dev/null
fi
for _ in $(seq 100); do
    port_open && exit 0
    sleep 0.1
done
echo "The Firebird server did not start; see /var/log/firebird/firebird3.0.log" >&2
exit 1
