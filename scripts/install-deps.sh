#!/usr/bin/env bash
# Installs every build and test dependency from Debian packages. Both README
# commands call this; keep the package list here and nowhere else.
set -euo pipefail

packages=(
  build-essential g++ clang libclang-rt-14-dev cmake ninja-build ccache pkg-config
  python3                       # test command only: reads the compile commands of the g++ test check
  lld                           # links the sanitizer build of the test command
  zlib1g-dev                    # compressed blocks
  juce-modules-source-data      # the VST3 SDK interfaces and base library
  libjpeg62-turbo-dev           # tests only: the JUCE host's image code (with libpng, zlib, freetype)
  libgtest-dev libgmock-dev googletest
  libbenchmark-dev
  libfftw3-dev                  # reference for FFT tests and benchmarks only
  liblz4-dev                    # benchmark comparison only
  liblilv-dev lsp-plugins-lv2   # benchmark yardsticks only: peer LV2 plug-ins through lilv
  libsndfile1-dev               # reference for wave-file tests only
  libpixman-1-dev libcairo2-dev # references for rasteriser tests and benchmarks only
  libfreetype-dev fonts-dejavu-core  # build-time only: the embedded fonts are rendered from these
  libpng-dev                    # build-time only: image sets are encoded from PNG artwork
  libx11-dev xvfb xauth         # the editor's X11 surface, and a display for its tests
  libxfixes-dev libxrandr-dev   # pointer hiding and the screens of the X11 desktop
  libxtst-dev                   # tests only: real input events under Xvfb
  libdbus-1-dev                 # the file dialog's portal client (headers; the library is loaded at run time)
  dbus-daemon                   # tests only: a private session bus for the fake desktop portal
  libasound2 libfreetype6 libpng16-16 libjpeg62-turbo  # tests only: what pluginval loads
  gdb                           # tests only: the stacks of a conformance tool that crashed
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
