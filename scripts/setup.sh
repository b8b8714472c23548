#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: apt is
# only called when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git ca-certificates
  libsqlite3-dev nlohmann-json3-dev libboost-dev libcurl4-openssl-dev
  libcli11-dev libssl-dev libsecret-1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  gnome-keyring dbus dbus-x11 procps xdg-utils
  openjdk-17-jdk-headless maven
  chromium fonts-noto-cjk
  libgtk-3-dev libwebkit2gtk-4.1-dev
  xvfb xauth xdotool webkit2gtk-driver
  openbox imagemagick
  clang-16 libclang-rt-16-dev
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "${missing[@]}"
fi
