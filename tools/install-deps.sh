#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and benchmarks with.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

packages=(
    # toolchain
    build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev lld
    # the include check (tools/include-matrix.py)
    python3
    # libraries the game uses
    libsdl2-dev libglew-dev liblua5.1-0-dev zlib1g-dev libpng-dev libjpeg-dev
    libogg-dev libvorbis-dev libimgui-dev libstb-dev librapidxml-dev
    # tests, benchmarks and the headless display
    libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth libgl1-mesa-dri
    # peer libraries the benchmarks and tests compare against
    libabsl-dev libpugixml-dev libdeflate-dev libbullet-dev libqhull-dev
    libglm-dev libeigen3-dev libspng-dev libtbb-dev libccd-dev libfreetype-dev libnanoflann-dev
    # the fonts the game ships with
    fonts-dejavu-core
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    if [[ "$status" != "install ok installed" ]]; then
        missing+=("$package")
    fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
