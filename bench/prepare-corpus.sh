#!/usr/bin/env bash
# Installs the corpus of real pages that bench/html_parse_bench reads: the HTML
# documentation of the Debian package git-doc (about 13 MB of pages written by AsciiDoc).
# Prints the corpus folder. Idempotent.
set -euo pipefail
PACKAGE=git-doc
DIR=/usr/share/doc/git-doc

if ! dpkg-query -W -f='${Status}' "$PACKAGE" 2>/dev/null | grep -q "install ok installed"; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  echo "Installing $PACKAGE" >&2
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq >/dev/null
  $SUDO apt-get install -y -qq --no-install-recommends "$PACKAGE" >/dev/null
fi

count=$(find "$DIR" -name '*.html' | wc -l)
if [ "$count" -eq 0 ]; then
  echo "No HTML pages under $DIR (are /usr/share/doc files excluded by dpkg?)" >&2
  exit 1
fi
echo "$DIR"
