#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Kestrova needs.
# Idempotent: quiet and fast when everything is already there.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config clang-format
  # engine libraries
  libsqlite3-dev libcurl4-openssl-dev libpcre2-dev zlib1g-dev libminizip-dev
  libidn2-dev libssl-dev libpsl-dev nlohmann-json3-dev libxml2-dev libxslt1-dev libcpp-httplib-dev
  # XPath 3.1 / XQuery scraping rules: Saxon-HE on Java; the JDK compiles the helper
  default-jre-headless default-jdk-headless libsaxonhe-java
  # GUI
  qt6-base-dev qt6-charts-dev qt6-svg-dev libqt6opengl6-dev libgl-dev qt6-qpa-plugins
  # Qt's own dialogs in the user's language
  qt6-translations-l10n
  # tests and output checks
  libgtest-dev libgmock-dev python3-openpyxl libxml2-utils poppler-utils desktop-file-utils
  # the Debian package (CPack computes its dependencies with dpkg-shlibdeps)
  dpkg-dev file
  # benchmarks
  libbenchmark-dev
  # fonts for text measuring and reports
  fonts-liberation2
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi

echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
