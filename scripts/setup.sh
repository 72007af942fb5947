#!/usr/bin/env bash
# Installs what the build needs (Debian packages) when it is missing, then configures and
# builds Mirel in ./build. Quick when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake make pkg-config qt6-base-dev libgl-dev libjpeg62-turbo-dev libturbojpeg0-dev libgtest-dev
          libbenchmark-dev fonts-ipafont-gothic
          qt6-image-formats-plugins libtiff-dev libpng-dev libexif-dev libexiv2-dev liblcms2-dev libwebp-dev libxcb1-dev
          qt6-translations-l10n xvfb x11-utils openbox wmctrl xdotool
          libheif-dev libheif1 libde265-0 libdav1d6 libaom3 libjxl-dev libjxl0.7
          libheif-examples libjxl-tools webp
          libjpeg-turbo-progs libimage-exiftool-perl imagemagick)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build_dir=${MIREL_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${MIREL_CMAKE_ARGS:-} >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
