#!/usr/bin/env bash
# The Wine side of the Windows tests, for ctest (tests/windows/CMakeLists.txt):
# a Wine prefix of the build's own, the virtual engine on the pseudo-terminal
# its COM3 names, and the programs run in it. Every Wine and engine process
# started here is stopped by the matching "down".
#
#   WineFixtures.sh prefix-up DIR            make DIR/prefix, start its server
#   WineFixtures.sh prefix-down DIR          stop every process of it, remove it
#   WineFixtures.sh engine-up DIR NAME ENGINE ARGS...
#                                            the engine NAME, with ARGS, on COM3
#   WineFixtures.sh engine-down DIR NAME     stop it
#   WineFixtures.sh run DIR NAME PROGRAM ARGS...
#                                            PROGRAM under Wine, against NAME
#   WineFixtures.sh example DIR NAME STATUS PRINTED PROGRAM ARGS...
#                                            the same; it must exit with STATUS
#                                            having printed PRINTED
#
# Generous bounds: a loaded 2-core machine must not fail a run, and nothing
# may hang one.
set -euo pipefail

wine_timeout=300
engine_timeout=30

action=$1
dir=$2
shift 2

export WINEPREFIX="$dir/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer
unset DISPLAY WAYLAND_DISPLAY

fail() {
  printf 'wine: %s\n' "$*" >&2
  exit 1
}

# Runs a Wine command with its output in a file, read only once the command
# has ended: Wine's helpers inherit standard output and may hold it open,
# and ctest would wait for them.
quiet_wine() {
  local log=$1
  shift
  timeout "$wine_timeout" "$@" </dev/null >"$log" 2>&1
}

stop_server() {
  wineserver -k >/dev/null 2>&1 || true
  timeout 60 wineserver -w >/dev/null 2>&1 || true
}

# The folder that holds the server's socket, which outlives the server:
# Debian's Wine names it, under /tmp, in the prefix.
socket_folder() {
  local name
  name=$(cat "$WINEPREFIX/wineserver" 2>/dev/null || true)
  if [[ -n "$name" && "$name" != */* && -d "/tmp/$name" ]]; then
    printf '/tmp/%s' "$name"
  fi
}

engine_pid() { cat "$dir/$1.pid" 2>/dev/null || true; }

# Stops the engine NAME, if it runs.
stop_engine() {
  local pid round
  pid=$(engine_pid "$1")
  rm -f "$dir/$1.pid"
  [[ -n "$pid" ]] || return 0
  kill "$pid" 2>/dev/null || return 0
  for ((round = 0; round < engine_timeout * 10; ++round)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

case $action in
  prefix-up)
    [[ -d "$WINEPREFIX" ]] && "$0" prefix-down "$dir"
    mkdir -p "$dir"
    log="$dir/prefix.log"
    # A fresh prefix now and then fails to load kernel32: once more then.
    if ! quiet_wine "$log" wineboot -i; then
      stop_server
      rm -rf "$WINEPREFIX"
      quiet_wine "$log" wineboot -i || { cat "$log" >&2; fail "wineboot -i failed twice"; }
    fi
    # The null graphics driver: windows, messages, the clipboard and key
    # input into a focused control all work with no X server.
    quiet_wine "$log" wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f ||
      { cat "$log" >&2; fail "the graphics driver could not be set"; }
    stop_server
    # One persistent server and its services for the whole run, started with
    # their output away from any pipe a test reader waits on.
    wineserver -p </dev/null >/dev/null 2>&1
    quiet_wine "$log" wine cmd /c exit || { cat "$log" >&2; fail "the prefix does not start"; }
    echo "Wine prefix $WINEPREFIX ($(wine --version 2>/dev/null))"
    ;;

  prefix-down)
    for pidfile in "$dir"/*.pid; do
      [[ -e "$pidfile" ]] && stop_engine "$(basename "$pidfile" .pid)"
    done
    if [[ -d "$WINEPREFIX" ]]; then
      socket=$(socket_folder)
      stop_server
      [[ -z "$socket" ]] || rm -rf "$socket"
      rm -rf "$WINEPREFIX"
    fi
    # Nothing of the prefix may outlive it.
    leftover=""
    for environment in /proc/[0-9]*/environ; do
      if grep -qzx "WINEPREFIX=$WINEPREFIX" "$environment" 2>/dev/null; then
        pid=${environment#/proc/}
        leftover+=" ${pid%/environ}"
      fi
    done
    [[ -z "$leftover" ]] || fail "processes of $WINEPREFIX left behind:$leftover"
    ;;

  engine-up)
    name=$1
    engine=$2
    shift 2
    [[ -x "$engine" ]] || fail "no virtual engine at $engine"
    [[ -d "$WINEPREFIX/dosdevices" ]] || fail "no Wine prefix in $dir"
    stop_engine "$name"
    com3="$WINEPREFIX/dosdevices/com3"
    # A second name for the engine's terminal, for the test that names the
    # port through VEXA_COM3.
    com7="$WINEPREFIX/dosdevices/com7"
    rm -f "$com3" "$com7"
    "$engine" --own-terminal --link "$com3" "$@" </dev/null >"$dir/$name.out" 2>"$dir/$name.log" &
    echo $! >"$dir/$name.pid"
    for ((round = 0; round < engine_timeout * 10; ++round)); do
      if [[ -L "$com3" ]]; then
        ln -s "$(readlink "$com3")" "$com7"
        exit 0
      fi
      kill -0 "$(engine_pid "$name")" 2>/dev/null || break
      sleep 0.1
    done
    cat "$dir/$name.log" >&2
    stop_engine "$name"
    fail "the virtual engine did not come up"
    ;;

  engine-down)
    stop_engine "$1"
    ;;

  run | example)
    name=$1
    shift
    if [[ $action == example ]]; then
      want_status=$1
      want_printed=$2
      shift 2
    fi
    log="$dir/$name-$$.out"
    status=0
    quiet_wine "$log" wine "$@" || status=$?
    printed=$(tr -d '\r' <"$log")
    rm -f "$log"
    printf '%s\n' "$printed"
    [[ $status -eq 124 ]] && echo "wine: $(basename "$1") did not finish within ${wine_timeout}s" >&2
    if [[ $action == example ]]; then
      if [[ $status -ne $want_status || "$printed" != "$want_printed" ]]; then
        echo "wine: the example exited with $status and printed '$printed', not $want_status and '$want_printed'" >&2
        status=1
      else
        status=0
      fi
    fi
    if [[ $status -ne 0 && -f "$dir/$name.log" ]]; then
      echo "--- engine log (last lines)" >&2
      tail -n 40 "$dir/$name.log" >&2
    fi
    exit "$status"
    ;;

  *)
    fail "unknown action $action"
    ;;
esac
