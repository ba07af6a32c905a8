#!/usr/bin/env bash
# Installs, with apt, every Debian 12 package that Velmora's build, tests and
# program need. Safe to run again: packages already present are skipped.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake pkg-config git
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # window, input, fonts and the GUI toolkit
  libsdl2-dev libimgui-dev libfreetype-dev libgl-dev libx11-dev
  fonts-noto-cjk fonts-symbola fonts-dejavu-core
  # storage, network, data formats
  libsqlite3-dev libcurl4-openssl-dev libssl-dev ca-certificates
  nlohmann-json3-dev libtomlplusplus-dev libzip-dev libcpp-httplib-dev
  # desktop integration: trash, D-Bus, keychain; the file and folder
  # pickers and start-up messages
  libglib2.0-dev libsecret-1-dev zenity
  # text: Unicode, line diff, time texts, logging
  libicu-dev libdtl-dev libfmt-dev libhowardhinnant-date-dev libspdlog-dev
  # test-only helpers: X server, window names, key maps, a window manager, screenshots,
  # clipboard, keychain daemon,
  # browsers (a real one, and curl for the whole-program sync test),
  # archive tools for interoperability checks, and the search benchmark's anchors
  xvfb x11-apps x11-utils x11-xserver-utils xdotool openbox xclip imagemagick dbus dbus-x11 gnome-keyring
  chromium curl zip unzip python3 findutils grep ripgrep
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
