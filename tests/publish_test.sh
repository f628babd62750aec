#!/usr/bin/env bash
# The publishing recipe: tamsa-publish replaces the published calendar only
# when the run ends with status 0, keeps its mode, passes the run's status
# on, and never leaves a temporary file behind; the README's crontab lines
# and the systemd user units find the programs.
#   publish_test.sh recipe PUBLISH TAMSA      runs of stand-in programs and of the tool
#   publish_test.sh lines BUILD TAMSA README  the crontab lines, from a cmake --install
#                                             into a staging folder and from this tree,
#                                             and the units as installed
#   publish_test.sh package README            the same against the installed package,
#                                             the line publishing the demo calendar
set -u
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs PUBLISH with ARGS, its streams in $dir/stdout and $dir/stderr, and
# sets $got to its status. Usage: publish [NAME=VALUE...] -- ARGS...
publish() {
  local env=()
  while [ "$1" != -- ]; do env+=("$1") && shift; done
  shift
  env "${env[@]}" "$publish" "$@" >"$dir/stdout" 2>"$dir/stderr"
  got=$?
}

# A failure's report: one line naming the status and what it means, and the
# target. Usage: one_line NAME STATUS FRAGMENT TARGET
one_line() {
  local line && line=$(cat "$dir/stderr")
  [ "$(wc -l <"$dir/stderr")" = 1 ] || fail "$1: standard error is not one line: $line"
  case $line in
    "tamsa-publish: status $2: "*"$3"*"; $4 not updated") ;;
    *) fail "$1: standard error is '$line', not status $2, '$3' and $4" ;;
  esac
}

recipe() {
  publish=$1
  local tamsa=$2
  dir=$(mktemp -d) && trap 'rm -rf "$dir"' EXIT
  # name | what the stand-in does | status expected | calendar expected after | what the report says
  local cases=(
    "success|printf 'new'; exit 0|0|new|"
    "partial output, then status 3|printf 'BEGIN:VCAL'; exit 3|3|old|did not take the whole document"
    "refused|exit 1|1|old|refused access or could not be reached"
    "unreadable calendar|exit 2|2|old|a calendar could not be opened or read"
    "killed while it writes|printf 'BEGIN'; kill -TERM \$\$|143|old|ended by SIGTERM"
    "a status of its own|exit 9|9|old|a status of its own"
  )
  for c in "${cases[@]}"; do
    IFS='|' read -r name body status expected report <<<"$c"
    rm -rf "$dir/out" && mkdir "$dir/out"
    printf 'old' >"$dir/out/agenda.ics" && chmod 640 "$dir/out/agenda.ics"
    printf '#!/bin/sh\n%s\n' "$body" >"$dir/stand-in" && chmod +x "$dir/stand-in"
    publish DBUS_SESSION_BUS_ADDRESS=unix:path=/nowhere TAMSA="$dir/stand-in" -- "$dir/out/agenda.ics"
    [ "$got" = "$status" ] || fail "$name: status $got, not $status"
    [ "$(cat "$dir/out/agenda.ics")" = "$expected" ] || fail "$name: calendar is '$(cat "$dir/out/agenda.ics")'"
    [ "$(stat -c %a "$dir/out/agenda.ics")" = 640 ] || fail "$name: mode $(stat -c %a "$dir/out/agenda.ics")"
    [ "$(ls "$dir/out")" = agenda.ics ] || fail "$name: left $(ls "$dir/out" | tr '\n' ' ')"
    if [ -z "$report" ]; then
      [ ! -s "$dir/stderr" ] || fail "$name: standard error holds $(cat "$dir/stderr")"
    else
      one_line "$name" "$status" "$report" "$dir/out/agenda.ics"
    fi
  done

  # A first publication gets the mode of a new file, not mktemp's private one.
  rm -rf "$dir/out" && mkdir "$dir/out"
  printf '#!/bin/sh\nprintf new\n' >"$dir/stand-in"
  (umask 022 && TAMSA="$dir/stand-in" "$publish" "$dir/out/agenda.ics") || fail "first: status $?"
  [ "$(stat -c %a "$dir/out/agenda.ics" 2>&1)" = 644 ] || fail "first: mode $(stat -c %a "$dir/out/agenda.ics" 2>&1)"

  # Without TAMSA, the tool installed beside the script, not the PATH's.
  mkdir -p "$dir/bin" && cp "$publish" "$dir/bin/" && cp "$dir/stand-in" "$dir/bin/tamsa"
  rm -f "$dir/out/agenda.ics"
  env -u TAMSA PATH=/usr/bin:/bin "$dir/bin/$(basename "$publish")" "$dir/out/agenda.ics" ||
    fail "beside: status $?"
  [ "$(cat "$dir/out/agenda.ics" 2>&1)" = new ] || fail "beside: calendar is '$(cat "$dir/out/agenda.ics" 2>&1)'"

  # A command line that is not one TARGET runs nothing and has a status of
  # its own, apart from every status of the tool's.
  printf '#!/bin/sh\ntouch "%s/ran"\n' "$dir" >"$dir/marker"
  chmod +x "$dir/marker"
  local usage
  for usage in "" "$dir/a.ics $dir/b.ics" "--target=$dir/a.ics" "-x"; do
    # shellcheck disable=SC2086 # each word an argument
    publish TAMSA="$dir/marker" -- $usage
    [ "$got" = 64 ] || fail "usage '$usage': status $got, not 64"
    [ "$(cat "$dir/stderr")" = "usage: tamsa-publish TARGET" ] || fail "usage '$usage': standard error is '$(cat "$dir/stderr")'"
    [ ! -e "$dir/ran" ] || fail "usage '$usage': the tool was run"
    rm -f "$dir/ran"
  done
  publish TAMSA="$dir/marker" -- ""
  [ "$got" = 64 ] || fail "an empty TARGET: status $got, not 64"
  publish TAMSA="$dir/marker" -- --help
  { [ "$got" = 0 ] && [ "$(head -n 1 "$dir/stdout")" = "usage: tamsa-publish TARGET" ] && [ ! -s "$dir/stderr" ]; } ||
    fail "--help: status $got, '$(cat "$dir/stdout" "$dir/stderr")'"
  [ ! -e "$dir/ran" ] || fail "--help: the tool was run"

  # Where the document cannot go, the report says which folder, and how to
  # make one that is missing; a folder named as TARGET stays as it was.
  publish TAMSA="$dir/stand-in" -- "$dir/missing/agenda.ics"
  [ "$got" = 5 ] || fail "no folder: status $got, not 5"
  one_line "no folder" 5 "no folder $dir/missing to publish in; make it with: mkdir -p $dir/missing" "$dir/missing/agenda.ics"
  publish TAMSA="$dir/stand-in" -- "$dir/out"
  [ "$got" = 5 ] || fail "a folder as target: status $got, not 5"
  one_line "a folder as target" 5 "is a folder" "$dir/out"
  [ "$(ls "$dir/out")" = agenda.ics ] || fail "a folder as target: it holds $(ls "$dir/out" | tr '\n' ' ')"
  publish TAMSA="$dir/none" -- "$dir/out/agenda.ics"
  [ "$got" = 127 ] || fail "no program: status $got, not 127"
  one_line "no program" 127 "no program $dir/none" "$dir/out/agenda.ics"

  # The tool itself, refused for want of a session bus, as under cron
  # without a logged-in session.
  printf 'old' >"$dir/out/agenda.ics"
  publish -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$dir/no-runtime" TAMSA="$tamsa" -- "$dir/out/agenda.ics"
  [ "$got" = 1 ] || fail "tool without a bus: status $got, not 1"
  [ "$(cat "$dir/out/agenda.ics")" = old ] || fail "tool without a bus: calendar replaced"
  [ "$(ls "$dir/out")" = agenda.ics ] || fail "tool without a bus: left $(ls "$dir/out" | tr '\n' ' ')"
  one_line "tool without a bus" 1 "no session bus" "$dir/out/agenda.ics"
}

# The README's crontab line, without its schedule, for an installed tool
# (KIND installed) or for a source tree (KIND tree, the one that sets TAMSA).
# Usage: cron_command README KIND
cron_command() {
  local lines select=-v
  [ "$2" = tree ] && select=-e
  lines=$(sed -n 's/^    \*\/15 \* \* \* \* //p' "$1" | grep "$select" '^TAMSA=')
  [ "$(printf '%s\n' "$lines" | grep -c .)" = 1 ] || return 1
  printf '%s\n' "$lines"
}

# Runs a command line as cron does: by /bin/sh, with cron's PATH and none of
# the session's variables; only a sanitized build's options pass through.
# Usage: as_cron HOME [NAME=VALUE...] COMMAND-LINE
as_cron() {
  local home=$1 && shift
  local keep=() name
  for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
    [ -z "${!name:-}" ] || keep+=("$name=${!name}")
  done
  env -i HOME="$home" LOGNAME="$(id -un)" SHELL=/bin/sh PATH=/usr/bin:/bin "${keep[@]}" "${@:1:$#-1}" \
    /bin/sh -c "${!#}"
}

# systemd-analyze checks that the service's program exists, where systemd
# would look for it.
verify_units() {
  command -v systemd-analyze >/dev/null || { echo "systemd-analyze absent: the units are not verified"; return; }
  mkdir -p "$dir/units-home" "$dir/units-runtime" && chmod 700 "$dir/units-runtime"
  HOME="$dir/units-home" XDG_RUNTIME_DIR="$dir/units-runtime" systemd-analyze verify --user "$@" ||
    fail "systemd-analyze verify $*"
}

# Runs a crontab line as cron does, with a runtime folder that has no bus, so
# that no user's bus is found: the tool then refuses with status 1, where a
# program not found would give 127. Usage: refused_as_cron NAME COMMAND-LINE
refused_as_cron() {
  rm -rf "$dir/home" && mkdir -p "$dir/home/public_html" && printf 'old' >"$dir/home/public_html/agenda.ics"
  as_cron "$dir/home" XDG_RUNTIME_DIR="$dir/no-runtime" "$2"
  local got=$?
  [ "$got" = 1 ] || fail "$1: status $got, not the tool's refusal 1"
  [ "$(cat "$dir/home/public_html/agenda.ics")" = old ] || fail "$1: calendar replaced"
  [ "$(ls "$dir/home/public_html")" = agenda.ics ] || fail "$1: left $(ls "$dir/home/public_html" | tr '\n' ' ')"
}

lines() {
  local build=$1 tamsa=$2 readme=$3
  dir=$(mktemp -d) && trap 'rm -rf "$dir"' EXIT
  DESTDIR="$dir/stage" "${CMAKE:-cmake}" --install "$build" --prefix /usr/local >/dev/null || { fail "cmake --install"; return; }
  local bin=$dir/stage/usr/local/bin examples=$dir/stage/usr/local/share/doc/tamsa/examples
  local line command

  # The staging folder stands for /usr/local.
  line=$(cron_command "$readme" installed) || { fail "not one crontab line for an installed tool in $readme"; return; }
  command=${line//\/usr\/local\/bin/$bin}
  [ "$command" != "$line" ] || fail "the crontab line adds no /usr/local/bin to the PATH: $line"
  refused_as_cron "crontab line, installed" "$command"

  # The README's tree, ~/tamsa, stands for this one.
  line=$(cron_command "$readme" tree) || { fail "not one crontab line for a source tree in $readme"; return; }
  command=${line//\$HOME\/tamsa\/build\/tamsa/$tamsa}
  command=${command//\$HOME\/tamsa\//$(dirname "$(realpath "$readme")")/}
  [ "$command" != "$line" ] || fail "the source tree's crontab line names no \$HOME/tamsa: $line"
  refused_as_cron "crontab line, source tree" "$command"

  # systemd looks in /usr/local/bin, which the staging folder stands for.
  mkdir -p "$dir/units"
  sed "s|^ExecStart=tamsa-publish |ExecStart=$bin/tamsa-publish |" "$examples/tamsa-publish.service" \
    >"$dir/units/tamsa-publish.service" && cp "$examples/tamsa-publish.timer" "$dir/units/" ||
    { fail "units not installed in $examples"; return; }
  grep -q "^ExecStart=$bin/tamsa-publish " "$dir/units/tamsa-publish.service" ||
    fail "the service runs no tamsa-publish from systemd's search path: $(grep ^ExecStart "$examples/tamsa-publish.service")"
  verify_units "$dir/units/tamsa-publish.timer" "$dir/units/tamsa-publish.service"

  # The units of this tree, with the README's drop-in for a source tree that
  # is not installed: systemd finds neither program unless it names both.
  local units=$dir/units-home/.config/systemd/user
  mkdir -p "$units/tamsa-publish.service.d" && cp "$examples"/tamsa-publish.* "$units/"
  dropin "$readme" >"$units/tamsa-publish.service.d/tree.conf" ||
    { fail "no drop-in for a source tree in $readme"; return; }
  sed -i "s|%h/tamsa/build/tamsa|$tamsa|; s|%h/tamsa/|$(dirname "$(realpath "$readme")")/|" \
    "$units/tamsa-publish.service.d/tree.conf"
  verify_units "$units/tamsa-publish.timer" "$units/tamsa-publish.service"
}

# The README's drop-in of the service for a source tree: the indented block
# that runs the script from ~/tamsa. Usage: dropin README
dropin() {
  awk '
    /^    / { block = block substr($0, 5) "\n"; next }
    { if (block ~ /\nExecStart=%h\/tamsa\//) { printf "%s", block; found = 1 } block = "" }
    END { exit !found }' "$1"
}

# Run after the package is installed. A private session with the demo
# calendar stands for the user's, its bus address for the one the script
# finds under /run/user; the installed tool, run alone as cron would, gives
# the document to expect.
package() {
  local readme=$1
  dir=$(mktemp -d) && trap 'rm -rf "$dir"' EXIT
  local examples=/usr/share/doc/tamsa/examples
  verify_units "$examples/tamsa-publish.timer" "$examples/tamsa-publish.service"
  local line && line=$(cron_command "$readme" installed) || { fail "not one crontab line in $readme"; return; }
  "$(dirname "$0")"/../tools/private-session --demo bash -c "$(declare -f as_cron)"'
    as_cron "$HOME" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" /usr/bin/tamsa >"$1" || exit
    mkdir -p "$HOME/public_html"
    as_cron "$HOME" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" "$2" || exit
    cp "$HOME/public_html/agenda.ics" "$3"' sh "$dir/exported.ics" "$line" "$dir/published.ics"
  local got=$?
  [ "$got" = 0 ] || { fail "crontab line with the package: status $got"; return; }
  cmp "$dir/published.ics" "$dir/exported.ics" || fail "the published calendar is not the exported one"
  grep -q '^UID:demo-meeting' "$dir/published.ics" || fail "the published calendar lacks the demo meeting"
}

"$@"
[ "$failures" = 0 ] && echo "PASS" || exit 1
