#!/usr/bin/env bash
# Keeps engine work out of the window files: ui/main and ui/dialogs hold widgets and wiring only.
# Reaching the page store or the project database, taking their locks, writing a project row,
# starting a raw thread, running a nested event loop or waiting for a worker (WaitFor serves the
# event loop while it waits)
# belongs in ui/control (plain C++, tested headless) or in the worker classes there.
# Files that still do so are listed in tools/ui-layers-baseline.txt with their count; a file may
# go below its count (lower the baseline then) but never above it, and no other file may start.
# Run with --update to write the baseline from the tree as it stands.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
baseline=tools/ui-layers-baseline.txt
patterns=('PageStore()' 'TReadLock' 'TWriteLock' 'std::thread' 'QEventLoop' 'processEvents' 'waitWhileProcessing'
  'invokeMethod' 'WaitFor()' 'GlobalBase()' 'TBaseLock' 'SaveProject(')

count_tree() {
  local p
  mapfile -t files < <(ls ui/main/*.cpp ui/main/*.h ui/dialogs/*.cpp ui/dialogs/*.h 2>/dev/null)
  for p in "${patterns[@]}"; do
    # grep fails when no file has the pattern any more: that is the aim, not an error.
    { grep -F -c -- "$p" "${files[@]}" || true; } | awk -F: -v p="$p" '$2 > 0 { print $1, p, $2 }'
  done | sort
}

if [ "${1:-}" = "--update" ]; then
  count_tree >"$baseline"
  exit 0
fi

status=0
# The loaded project's data is handed by reference from its owner (the window host makes it, the
# controller's context and the crawl session carry it). Only the data model itself (page records
# too small to carry a pointer, the table loaders) reaches the owner through the process-wide way.
while IFS= read -r hit; do
  echo "$hit: take the project's data by reference, not through the process-wide owner" >&2
  status=1
done < <(grep -rnE '(^|[^A-Za-z_])(Has)?ProjectData\(\)' --include='*.cpp' --include='*.h' \
  app crawler reports analysis ui foundation html platform 2>/dev/null || true)
# The window host makes the owner and the main window hands it to its controller unread; no
# window file includes it.
while IFS= read -r hit; do
  echo "$hit: a window reads the project's data through ui/control, not the owner" >&2
  status=1
done < <(grep -rnE 'model/project_data\.h' ui/main ui/dialogs ui/qt 2>/dev/null |
  grep -v '^ui/main/main_window_host\.' || true)
# Text reaches the clipboard through one function, which gives every line the desktop's CR LF.
while IFS= read -r hit; do
  echo "$hit: put text on the clipboard with PutOnClipboard (ui/dialogs/clipboard_text.h)" >&2
  status=1
done < <(grep -rnF 'clipboard()->setText' ui app 2>/dev/null | grep -v '^ui/dialogs/clipboard_text\.cpp:' || true)
while read -r file pattern n; do
  allowed=$(awk -v f="$file" -v p="$pattern" '$1 == f && $2 == p { print $3 }' "$baseline")
  if [ "$n" -gt "${allowed:-0}" ]; then
    echo "$file: $n x '$pattern' (allowed ${allowed:-0}): move the rule into ui/control beside its partner" >&2
    status=1
  fi
done < <(count_tree)
exit $status
