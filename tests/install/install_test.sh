#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR as a user would (cmake --install --prefix
# /usr/local), checks the installed files, and starts the installed program offscreen with a
# probe that reports what its window shows: Russian menu titles prove the program read the
# installed language files.
#   install_test.sh <build folder> <window probe library>
set -euo pipefail
build=$1
probe=$2
work=$(mktemp -d /tmp/kestrova-install-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=/usr/local
root=$work/root
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

DESTDIR=$root cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
  cat "$work/install.log" >&2
  fail "cmake --install failed"
}
inst=$root$prefix

for f in bin/kestrova bin/kestrova-update; do
  [ -x "$inst/$f" ] || fail "$f is not installed"
done
for f in lang/en.lng lang/ru.lng errors/en.json errors/ru.json; do
  [ -s "$inst/share/kestrova/$f" ] || fail "share/kestrova/$f is not installed"
done
[ -s "$inst/share/icons/hicolor/scalable/apps/kestrova.svg" ] || fail "the scalable icon is not installed"
for size in 16 22 24 32 48 64 128 256 512; do
  png=$inst/share/icons/hicolor/${size}x${size}/apps/kestrova.png
  [ -s "$png" ] || fail "the ${size}x${size} icon is not installed"
  got=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not a PNG")' "$png")
  [ "$got" = "${size}x${size}" ] || fail "$png is $got"
done

desktop=$inst/share/applications/kestrova.desktop
[ -s "$desktop" ] || fail "kestrova.desktop is not installed"
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (tools/install-deps.sh installs it)"
desktop-file-validate "$desktop" || fail "kestrova.desktop does not validate"
grep -qx 'Exec=kestrova' "$desktop" || fail "the desktop entry does not start kestrova"
grep -qx 'Icon=kestrova' "$desktop" || fail "the desktop entry does not name the kestrova icon"

# The menu titles as the installed Russian language file gives them.
expected=()
for key in Project Tools Settings Help; do
  text=$(sed -n "s/^$key=//p" "$inst/share/kestrova/lang/ru.lng" | head -n1 | tr -d '\r')
  [ -n "$text" ] && [ "$text" != "$key" ] || fail "ru.lng has no Russian text for $key"
  expected+=("$text")
done

mkdir -p "$work/home"
status=0
env -i PATH=/usr/bin:/bin HOME="$work/home" KESTROVA_HOME="$work/home" LANG=ru_RU.UTF-8 \
  QT_QPA_PLATFORM=offscreen LD_PRELOAD="$probe" KESTROVA_WINDOW_PROBE_OUT="$work/probe.txt" \
  ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 TSAN_OPTIONS=report_bugs=0 \
  timeout 120 "$inst/bin/kestrova" >"$work/run.log" 2>&1 || status=$?
if [ ! -s "$work/probe.txt" ]; then
  cat "$work/run.log" >&2
  fail "the installed program showed no window (exit status $status)"
fi
cat "$work/probe.txt"
[ "$status" -eq 0 ] || fail "the installed program ended with status $status after its window was closed"
for text in "${expected[@]}"; do
  grep -qxF "menu=$text" "$work/probe.txt" || fail "the window's menu bar lacks \"$text\" from ru.lng"
done
grep -q '^title=.*Kestrova' "$work/probe.txt" || fail "the window title does not name Kestrova"
grep -qx 'icon=64' "$work/probe.txt" || fail "the window has no icon"
echo "installed program started and showed its window"
