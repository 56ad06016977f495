#!/usr/bin/env bash
# The administrator launcher's argument and environment handling, through its
# --dry-run option (no polkit agent needed, nothing started).
#   test-launcher.sh ADMIN AS_ROOT PROGRAM INSTALLED_AS_ROOT
# ADMIN and AS_ROOT are the generated scripts; PROGRAM and INSTALLED_AS_ROOT
# the installed paths they name.
set -uo pipefail
admin=$1 as_root=$2 program=$3 installed_as_root=$4
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$admin" "$work/kalvorin-admin"
chmod 755 "$work" "$work/kalvorin-admin"

expect() {  # expect NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/  /'
    failures=$((failures + 1))
  else
    echo "ok: $1"
  fi
}

# The user side, as a normal user: runs as nobody when the test is root.
as_user() {
  if [ "$(id -u)" = 0 ]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"
  else
    "$@"
  fi
}

# A Wayland session with XWayland: the socket by its full path, the
# language, the time format; the loader and session-bus settings are not
# passed, nor a display platform kalvorin-as-root would refuse.
out=$(cd / && as_user env -i PATH=/usr/bin:/bin HOME=/nonexistent DISPLAY=:7 \
  XAUTHORITY=/run/user/1000/.mutter-Xwaylandauth.AB12 WAYLAND_DISPLAY=wayland-0 \
  XDG_RUNTIME_DIR=/run/user/1000 LANG=fr_FR.UTF-8 LC_TIME=fr_FR.UTF-8 QT_QPA_PLATFORM=offscreen \
  LD_LIBRARY_PATH=/tmp/evil DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus QT_SCALE_FACTOR=2 \
  sh "$work/kalvorin-admin" --dry-run)
expect "Wayland session" "pkexec
$installed_as_root
DISPLAY=:7
XAUTHORITY=/run/user/1000/.mutter-Xwaylandauth.AB12
WAYLAND_DISPLAY=/run/user/1000/wayland-0
LANG=fr_FR.UTF-8
LC_TIME=fr_FR.UTF-8
QT_SCALE_FACTOR=2
--" "$out"
out=$(cd / && as_user env -i PATH=/usr/bin:/bin DISPLAY=:7 'QT_QPA_PLATFORM=wayland;xcb' \
  sh "$work/kalvorin-admin" --dry-run)
expect "the session's platform passed" "pkexec
$installed_as_root
DISPLAY=:7
QT_QPA_PLATFORM=wayland;xcb
--" "$out"

# Program options are refused before the password is asked: the window as
# administrator takes none.
for options in "--demo" "--machine /srv/m" "--screenshot /root/f.png" "-platform xcb"; do
  # shellcheck disable=SC2086  # the options split on spaces
  err=$(cd / && as_user env -i PATH=/usr/bin:/bin DISPLAY=:7 sh "$work/kalvorin-admin" --dry-run \
    $options 2>&1)
  status=$?
  if [ "$status" = 2 ] && [[ "$err" == "kalvorin-admin : option refusée : ${options%% *}"* ]] &&
     [[ "$err" != *pkexec* ]]; then
    echo "ok: kalvorin-admin refuses $options"
  else
    echo "FAIL: kalvorin-admin $options (status $status, $err)"
    failures=$((failures + 1))
  fi
done

# X11 without XAUTHORITY: the home folder's authority file; a value with a
# line break is dropped; a file-name pattern stays as it is.
mkdir -p "$work/home" && touch "$work/home/.Xauthority" && chmod -R a+rX "$work/home"
out=$(cd / && as_user env -i PATH=/usr/bin:/bin HOME="$work/home" DISPLAY=:0 LANG='*' \
  LANGUAGE="$(printf 'fr\nLD_LIBRARY_PATH=/tmp/evil')" sh "$work/kalvorin-admin" --dry-run)
expect "X11, authority file from the home folder" "pkexec
$installed_as_root
DISPLAY=:0
XAUTHORITY=$work/home/.Xauthority
LANG=*
--" "$out"

# Already administrator (sudo): no pkexec.
if [ "$(id -u)" = 0 ]; then
  out=$(env -i PATH=/usr/bin:/bin DISPLAY=:1 sh "$work/kalvorin-admin" --dry-run)
  expect "root: no password asked" "$installed_as_root
DISPLAY=:1
--" "$out"
fi

# The root side: a clean environment, a runtime folder of its own, the
# program without options; the user who asked, as pkexec or sudo name them
# in the launcher's own environment.
root_side() {  # root_side [NAME=VALUE...] -- ARGUMENTS...: the dry run's output and status
  local environment=()
  while [ "$1" != -- ]; do environment+=("$1"); shift; done
  shift
  env -i PATH=/usr/bin:/bin "${environment[@]}" sh "$as_root" --dry-run "$@"
}
# expect_root_side NAME ENVIRONMENT LINES ARGUMENTS...: the dry run, with
# ENVIRONMENT (one NAME=VALUE, or nothing) in the launcher's environment,
# starts the program with LINES in its clean environment.
expect_root_side() {
  local name=$1 given=$2 lines=$3
  shift 3
  expect "root side: $name" "env
-i
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
HOME=/root
USER=root
LOGNAME=root
$lines
XDG_RUNTIME_DIR=/run/kalvorin-XXXXXX
$program" "$(root_side ${given:+"$given"} -- "$@")"
}
expect_root_side "environment and program" "" "DISPLAY=:7
LANG=fr_FR.UTF-8" DISPLAY=:7 LANG=fr_FR.UTF-8 --
expect_root_side "pkexec's user passed" PKEXEC_UID=1000 "DISPLAY=:7
PKEXEC_UID=1000" DISPLAY=:7 --
expect_root_side "sudo's user passed" SUDO_UID=1001 "DISPLAY=:7
SUDO_UID=1001" DISPLAY=:7 --
for platform in xcb wayland 'wayland;xcb'; do
  expect_root_side "platform $platform" "" "QT_QPA_PLATFORM=$platform" "QT_QPA_PLATFORM=$platform" --
done

# The root side refuses: names it does not know, relative Wayland sockets, a
# platform other than the desktop's, the user given as an argument or not as
# a number, and any program option (Qt's own load libraries from a folder).
refused_cases=(
  "LD_PRELOAD=/tmp/evil.so --"
  "QT_PLUGIN_PATH=/tmp --"
  "WAYLAND_DISPLAY=wayland-0 --"
  "$(printf 'LANG=fr\nLD_PRELOAD=x') --"
  "QT_QPA_PLATFORM=vnc:port=5999 --"
  "QT_QPA_PLATFORM=offscreen --"
  "QT_QPA_PLATFORM=xcb:evil --"
  "PKEXEC_UID=0 --"
  "SUDO_UID=0 --"
  "DISPLAY=:7 -- -platformpluginpath /tmp/x -platform evil"
  "DISPLAY=:7 -- -platform offscreen"
  "DISPLAY=:7 -- -style fusion"
  "DISPLAY=:7 -- --screenshot /root/f"
  "DISPLAY=:7 -- --machine /tmp/d"
  "DISPLAY=:7 -- --demo"
  "DISPLAY=:7 -- LD_PRELOAD=x"
  "DISPLAY=:7 --screenshot /root/f"
  "PKEXEC_UID=1000x ! DISPLAY=:7 --"
  "PKEXEC_UID= ! DISPLAY=:7 --"
  "SUDO_UID=-1 ! DISPLAY=:7 --"
  "PKEXEC_UID=12345678901 ! DISPLAY=:7 --"
)
for refused in "${refused_cases[@]}"; do
  # "ENV ! ARGUMENTS": ENV in the launcher's environment; otherwise all arguments.
  environment=()
  arguments=$refused
  if [[ "$refused" == *" ! "* ]]; then
    environment=("${refused%% ! *}")
    arguments=${refused#* ! }
  fi
  if [[ "$arguments" == *$'\n'* ]]; then
    words=("${arguments% --}" --)
  else
    read -r -a words <<<"$arguments"
  fi
  err=$(root_side "${environment[@]}" -- "${words[@]}" 2>&1 >/dev/null)
  status=$?
  if [ "$status" = 2 ] && [[ "$err" == "kalvorin-as-root : "*"refusé"* ]]; then
    echo "ok: root side refuses ${refused%%$'\n'*}"
  else
    echo "FAIL: root side accepted ${refused%%$'\n'*} (status $status, $err)"
    failures=$((failures + 1))
  fi
done

[ "$failures" = 0 ]
