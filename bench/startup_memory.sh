#!/usr/bin/env bash
# Start-up time and memory of the built demo, measured from outside on the
# current X display, whose root must be black (run: xvfb-run -a -s
# "-screen 0 1280x720x24 -br" bench/startup_memory.sh).
# Start to first frame: from the exec until the window is shown and a
# screenshot of a patch below the screen centre is no longer black (the clear
# colour; the first frame draws the ground there). Peak
# resident memory (VmHWM) after RUN_SECONDS of the shipped settings.
set -euo pipefail
cd "$(dirname "$0")/.."
demo=${BUILD_DIR:-build}/bin/Tolvern06
runs=${RUNS:-5}
seconds=${RUN_SECONDS:-30}

lit() {  # the brightest channel of a 64 x 64 patch below the screen centre
  import -window root -crop 64x64+608+420 -format '%[fx:maxima.r*255+maxima.g*255+maxima.b*255]' info: 2>/dev/null
}

for ((run = 1; run <= runs; run++)); do
  start=$(date +%s.%N)
  "$demo" 2>/dev/null &
  pid=$!
  until xdotool search --onlyvisible --name "Tolvern 06" >/dev/null; do :; done
  until [[ $(lit) != 0 ]]; do :; done
  first=$(date +%s.%N)
  if (( run == runs )); then sleep "$seconds"; fi
  hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
  window=$(xdotool search --onlyvisible --name "Tolvern 06" | head -n 1)
  xdotool mousemove --window "$window" 40 40 key Escape
  wait "$pid"
  printf 'run %d: first frame after %.2f s, peak resident %d kB\n' "$run" "$(awk "BEGIN {print $first - $start}")" "$hwm"
done
