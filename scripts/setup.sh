#!/usr/bin/env bash
# Installs the Debian packages Glarvin needs to build, run and test. Idempotent: does nothing when
# every package is already installed. Runs apt through sudo when not root.
set -euo pipefail

packages=(
    # toolchain
    cmake ninja-build g++ pkg-config
    # a second compiler (make test CXX=clang++); the camera RAW library links with -fopenmp
    clang libomp-dev
    # application framework and image formats
    qt6-base-dev qt6-image-formats-plugins libtiff-dev libraw-dev libjpeg62-turbo-dev
    # metadata
    libexiv2-dev
    # the clipboard's own X connection
    libxcb1-dev
    # alignment tool and its archive
    hugin-tools zip unzip
    # the end-to-end run's script
    python3
    # tests and benchmarks: GoogleTest, headless X, independent metadata/TIFF/JPEG oracles, plist checks,
    # a private session bus
    libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth exiv2 libtiff-tools libjpeg-turbo-progs
    libxml2-utils dbus
    # the end-to-end run drives the real program's windows with synthetic X input; a clipboard
    # owner that never answers is a stopped xclip
    xdotool xclip
    # the self-install offer: launcher entries are checked with desktop-file-validate
    desktop-file-utils
    # source formatting check
    clang-format
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
