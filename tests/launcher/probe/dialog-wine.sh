#!/bin/sh
# The selection dialog of launcher.exe under Wine on a virtual X display:
# keys and a click are sent with xdotool, and the probe's record and the exit
# status show what was taken.
#   dialog-wine.sh LAUNCHER.EXE PROBE.EXE WINE-RUN
# Skipped (77) when Xvfb or xdotool is missing.
# The rules "-w": the launcher waits, so its status follows the probe's record.
set -u
abs() { case $1 in /*) printf '%s' "$1" ;; *) printf '%s/%s' "$(pwd)" "$1" ;; esac; }
launcher=$(abs "$1") probe=$(abs "$2") wine_run=$(abs "$3")
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || exit 77
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

tmp=${KOB_TEST_TMP:-/tmp}/launcher-dialog
rm -rf "$tmp"
mkdir -p "$tmp/bin" "$tmp/docs"
cp "$launcher" "$tmp/bin/launcher.exe"
echo hello >"$tmp/docs/a.txt"
p=$(winpath "$probe")
printf '.txt;-w;;;%s one\r\n.txt;-w;;;%s two\r\n' "$p" "$p" >"$tmp/bin/launcher.ini"
LAUNCHER_PROBE_OUT=$(winpath "$tmp/record.txt")
export LAUNCHER_PROBE_OUT

# A prefix of its own, made by the first run: the first program that opens
# a window ties the prefix's desktop to its display, which must be this one.
KOB_WINEPREFIX=$tmp/prefix
export KOB_WINEPREFIX

Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$tmp/display" 2>/dev/null &
xvfb=$!
trap '"$wine_run" --end; kill $xvfb 2>/dev/null; rm -rf "$tmp/prefix"' EXIT
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
DISPLAY=:$(head -n1 "$tmp/display")
KOB_WINE_DISPLAY=$DISPLAY
export DISPLAY KOB_WINE_DISPLAY

failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }

# start: runs the launcher on the file in the background and waits for its
# dialog; $win is the dialog's window.
start() {
  rm -f "$tmp/status" "$tmp/record.txt"
  ( timeout 120 "$wine_run" "$tmp/bin/launcher.exe" "$(winpath "$tmp/docs/a.txt")" >/dev/null 2>&1
    echo $? >"$tmp/status" ) &
  win=$(timeout 60 xdotool search --sync --onlyvisible --name "SELECT APPLICATION" | head -n1)
  [ -n "$win" ] || { fail "no dialog"; exit 1; }
  sleep 1
}
# finish NAME STATUS RECORD: waits for the launcher and the probe.
finish() {
  for _ in $(seq 600); do [ -f "$tmp/status" ] && break; sleep 0.1; done
  [ "$(cat "$tmp/status" 2>/dev/null)" = "$2" ] || fail "$1: status $(cat "$tmp/status" 2>/dev/null), want $2"
  if [ -n "$3" ]; then
    for _ in $(seq 200); do [ -f "$tmp/record.txt" ] && break; sleep 0.1; done
    got=$(tr -d '\r' <"$tmp/record.txt" 2>/dev/null)
    [ "$got" = "$3" ] || fail "$1: record '$got', want '$3'"
  elif [ -f "$tmp/record.txt" ]; then
    fail "$1: a program was started"
  fi
}

here=$(winpath "$tmp/bin")
docs=$(winpath "$tmp/docs")
file=$(winpath "$tmp/docs/a.txt")
work=$(pwd)
cd "$tmp/bin" || exit 1

if start; then xdotool key Return; fi
finish "OK takes the first" 0 "cwd=$here
arg=one
arg=$file"

if start; then xdotool key Down Return; fi
finish "OK takes the one selected" 0 "cwd=$here
arg=two
arg=$file"

if start; then xdotool key Escape; fi
finish "cancel" 9 ""

if start; then xdotool key BackSpace Return; fi
finish "empty field" 8 ""

# A typed command replaces the first entry: it changes to the file's
# directory and is not waited for.
if start; then xdotool type --delay 10 "$p typed"; xdotool key Return; fi
finish "typed command" 0 "cwd=$docs
arg=typed
arg=$file"

# Browse puts the chosen program, quoted, into the field.
if start; then
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove $((X + WIDTH * 72 / 100)) $((Y + HEIGHT * 73 / 100)) click 1
  if timeout 30 xdotool search --sync --onlyvisible --name "^Open$" >/dev/null; then
    sleep 1
    xdotool type --delay 10 "$p"
    xdotool key Return
    sleep 2
    xdotool key Return
  else
    fail "browse: no file dialog"
    xdotool key Escape
  fi
fi
finish "browse" 0 "cwd=$docs
arg=$file"

cd "$work" || exit 1
[ "$failures" = 0 ] && echo "all dialog cases passed"
[ "$failures" = 0 ]
