#!/usr/bin/env bash
# Installs what the benchmarks compare against: enfuse. Not a dependency of the program, so it is
# not in setup.sh. Idempotent; runs apt through sudo when not root.
set -euo pipefail

status=$(dpkg-query -W -f='${Status}' enfuse 2>/dev/null || true)
[ "$status" = "install ok installed" ] && exit 0

echo "Installing: enfuse"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends enfuse
