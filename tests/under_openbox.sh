#!/usr/bin/env bash
# Runs a command as on a Linux desktop: on an X server of its own, under the
# openbox window manager, which decides placement, focus and fullscreen state.
# TOLVERN_WINDOW_MANAGER tells the tests so.   Usage: under_openbox.sh COMMAND...
set -euo pipefail
dir=$(mktemp -d)
server= wm=
cleanup() {
  [[ -n $wm ]] && kill "$wm" 2>/dev/null || true
  [[ -n $server ]] && kill "$server" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

# The server picks a free display and writes its number, then a newline, when it is ready.
Xvfb -displayfd 3 -screen 0 1280x720x24 -noreset -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
server=$!
for _ in $(seq 600); do [[ $(wc -l <"$dir/display") -ge 1 ]] && break; sleep 0.1; done
[[ $(wc -l <"$dir/display") -ge 1 ]] || { echo "under_openbox: Xvfb did not start" >&2; cat "$dir/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$dir/display")"

openbox --sm-disable >"$dir/openbox.log" 2>&1 &
wm=$!
# Managing once it announces itself on the root window.
for _ in $(seq 600); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
  { echo "under_openbox: openbox did not start" >&2; cat "$dir/openbox.log" >&2; exit 1; }

export TOLVERN_WINDOW_MANAGER=openbox
"$@"
