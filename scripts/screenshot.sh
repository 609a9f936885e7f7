#!/usr/bin/env bash
# Starts velmora under a virtual display, waits, and saves a picture of the screen.
# Usage: scripts/screenshot.sh OUT.png [SECONDS] [velmora options...]
# Needs xvfb, x11-apps (xwd) and imagemagick.
set -euo pipefail
out=$1; wait=${2:-4}; shift $(( $# >= 2 ? 2 : 1 ))
bin=${VELMORA_BIN:-build/run/bin/velmora}
data=$(mktemp -d)
xvfb-run -a -s "-screen 0 1280x860x24" bash -c "
  '$bin' --data-dir '$data' $* &
  pid=\$!
  sleep $wait
  xwd -root -silent | convert xwd:- '$out'
  kill \$pid 2>/dev/null || true
  wait \$pid 2>/dev/null || true
"
rm -rf "$data"
echo "saved $out"
