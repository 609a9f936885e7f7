#!/usr/bin/env bash
# Starts velmora under a virtual display, optionally drives it with xdotool, and saves pictures.
# Usage: scripts/screenshot.sh [options] OUT.png [-- velmora options...]
#   --size WxH      screen and window size (default 1280x860)
#   --data DIR      use this data folder as it is (default: a fresh one, removed afterwards)
#   --wait S        seconds to let the window settle after it starts (default 4)
#   --step STEP     run a step before the final picture; repeatable, run in order:
#                   "key KEYS..."   xdotool key into the window (e.g. "key Tab Tab space")
#                   "type TEXT"     xdotool type into the window
#                   "click X Y"     left click at window coordinates X,Y
#                   "move X Y"      move the pointer to window coordinates X,Y (no click)
#                   "scroll up|down N"  N wheel turns at the pointer
#                   "sleep S"       wait S seconds
#                   "resize W H"    resize the window (the screen stays as --size gave it)
#                   "shot FILE"     save an intermediate picture
# Needs xvfb, x11-apps (xwd), xdotool and netpbm.
set -euo pipefail
size=1280x860; data=; wait=4; steps=()
while [ $# -gt 0 ]; do
  case $1 in
    --size) size=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    --wait) wait=$2; shift 2 ;;
    --step) steps+=("$2"); shift 2 ;;
    *) break ;;
  esac
done
for tool in xvfb-run xwd xwdtopnm pnmtopng xdotool; do
  command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing; install xvfb, x11-apps, xdotool and netpbm" >&2; exit 1; }
done
out=${1:?usage: scripts/screenshot.sh [options] OUT.png [-- velmora options...]}; shift
[ "${1:-}" = "--" ] && shift
bin=${VELMORA_BIN:-build/run/bin/velmora}
fresh=
if [ -z "$data" ]; then data=$(mktemp -d); fresh=1; fi
w=${size%x*}; h=${size#*x}

stepfile=$(mktemp)
printf '%s\n' "${steps[@]+"${steps[@]}"}" > "$stepfile"
export SHOT_BIN=$bin SHOT_DATA=$data SHOT_WAIT=$wait SHOT_OUT=$out SHOT_W=$w SHOT_H=$h SHOT_STEPS=$stepfile
xvfb-run -a -s "-screen 0 ${w}x${h}x24" bash -c '
  set -u
  "$SHOT_BIN" --data-dir "$SHOT_DATA" "$@" &
  pid=$!
  sleep "$SHOT_WAIT"
  win=$(xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -1)
  xdotool windowmove "$win" 0 0 windowsize "$win" "$SHOT_W" "$SHOT_H"
  xdotool windowactivate "$win" 2>/dev/null || xdotool windowfocus "$win"
  sleep 1
  shot() { xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > "$1" && [ -s "$1" ] && echo "saved $1"; }
  while IFS= read -r step; do
    [ -z "$step" ] && continue
    verb=${step%% *}; rest=${step#* }
    case $verb in
      key) xdotool key --delay 120 $rest; sleep 0.5 ;;
      type) xdotool type --delay 40 "$rest"; sleep 0.5 ;;
      click) set -- $rest; xdotool mousemove --window "$win" "$1" "$2" click 1; sleep 0.8 ;;
      move) set -- $rest; xdotool mousemove --window "$win" "$1" "$2"; sleep 0.3 ;;
      scroll) set -- $rest; b=5; [ "$1" = up ] && b=4
              for _ in $(seq "$2"); do xdotool click "$b"; done; sleep 0.5 ;;
      sleep) sleep "$rest" ;;
      resize) set -- $rest; xdotool windowsize "$win" "$1" "$2"; sleep 1 ;;
      shot) shot "$rest" ;;
      *) echo "unknown step: $step" >&2 ;;
    esac
  done < "$SHOT_STEPS"
  shot "$SHOT_OUT"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
' velmora "$@"
rm -f "$stepfile"
[ -n "$fresh" ] && rm -rf "$data"
exit 0
