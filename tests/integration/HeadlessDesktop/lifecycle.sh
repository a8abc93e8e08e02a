#!/usr/bin/env bash
# Brings a private desktop up, checks that each service works as the other tests
# need it, brings it down and checks that no process of its session is left.
#   lifecycle.sh PATH/TO/headless-desktop
set -euo pipefail

desktop=$1
dir=$(mktemp -d /tmp/tandrel-desktop-test.XXXXXX)
trap '"$desktop" down --dir "$dir" >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

live_processes_of_session() {
  ps -e -o sid=,pid=,stat=,args= | awk -v sid="$1" '$1 == sid && $3 !~ /^Z/'
}

# Polls "$@" for up to 10 seconds.
eventually() {
  local i
  for ((i = 0; i < 100; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

"$desktop" up --dir "$dir" >/dev/null
sid=$(<"$dir/pid")
[[ $("$desktop" up --dir "$dir") == "$(<"$dir/env")" && $(<"$dir/pid") == "$sid" ]] ||
  fail "up on a running desktop started another one"

(
  # shellcheck source=/dev/null
  . "$dir/env"

  xdpyinfo >/dev/null || fail "X display $DISPLAY does not answer"
  pactl info >/dev/null || fail "PulseAudio does not answer"
  sinks=$(pactl list short sinks | cut -f2)
  for sink in speakers micfeed; do
    grep -qx "$sink" <<<"$sinks" || fail "no sink $sink (sinks: $sinks)"
  done
  [[ $(pactl get-default-sink) == speakers ]] || fail "default sink is not speakers"
  [[ $(pactl get-default-source) == virtualmic ]] || fail "default source is not virtualmic"
  enabled=$(dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Get string:org.a11y.Status string:IsEnabled) ||
    fail "the accessibility bus launcher does not answer"
  [[ $enabled == *"boolean true"* ]] || fail "accessibility is not enabled"

  # What is played into micfeed is what the default source records.
  sox -n -r 16000 -c 1 -b 16 "$dir/tone.wav" synth 1 sine 440 vol 0.5
  parecord --raw --rate=16000 --channels=1 --format=s16le --latency-msec=20 "$dir/recorded.raw" &
  recorder=$!
  eventually test -n "$(pactl list short source-outputs)" || fail "the recorder did not connect"
  paplay --device=micfeed "$dir/tone.wav"
  kill -INT "$recorder"
  wait "$recorder" || true
  rms=$(sox -t raw -r 16000 -c 1 -e signed -b 16 "$dir/recorded.raw" -n stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }')
  awk -v rms="${rms:-0}" 'BEGIN { exit !(rms > 0.1) }' || fail "the default source recorded silence (RMS ${rms:-none})"

  # A GTK window is seen through the accessibility bus, as insertion tests need.
  /usr/bin/python3 - <<'PY' || fail "a GTK window is not visible through AT-SPI"
import subprocess, sys, time
import pyatspi

app = subprocess.Popen([sys.executable, "-c", """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title="Lifecycle probe")
window.add(Gtk.Entry())
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
"""])
try:
    for _ in range(100):
        desktop = pyatspi.Registry.getDesktop(0)
        if any(w is not None and w.name == "Lifecycle probe" for a in desktop if a is not None for w in a):
            sys.exit(0)
        time.sleep(0.1)
    sys.exit(1)
finally:
    app.terminate()
    app.wait()
PY
)

display=$(sed -n 's/^export DISPLAY=:\([0-9]*\)$/\1/p' "$dir/env")
"$desktop" down --dir "$dir"
left=$(live_processes_of_session "$sid")
[[ -z $left ]] || fail "processes of session $sid outlived down:"$'\n'"$left"
[[ ! -e $dir/pid && ! -e $dir/env ]] || fail "down left $dir/pid or $dir/env behind"
[[ ! -e /tmp/.X$display-lock && ! -e /tmp/.X11-unix/X$display ]] || fail "display :$display is still taken"
"$desktop" down --dir "$dir" || fail "down on a stopped desktop failed"
echo "headless desktop lifecycle: ok"
