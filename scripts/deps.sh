#!/usr/bin/env bash
# Installs the Debian packages the game needs to build, run and test (clang
# and its runtime libraries for the libFuzzer targets).
# As root it runs apt-get; otherwise it prints the exact command and stops.
set -euo pipefail
PKGS=(build-essential cmake ninja-build pkg-config
      qt6-base-dev libgl-dev libsdl2-mixer-dev libfluidsynth-dev libfreetype-dev libfontconfig-dev
      fonts-ipafont-gothic timgm6mb-soundfont
      libgtest-dev libgmock-dev libbenchmark-dev
      clang libclang-rt-dev
      python3 python3-mido imagemagick sox xvfb xauth)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || true
  apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "Missing Debian packages. Install them with:" >&2
  echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
