#!/usr/bin/env bash
# The publishing recipe: contrib/tamsa-publish replaces the published
# calendar only when the run ends with status 0, keeps its mode, passes the
# run's status on, and never leaves a temporary file behind.
#   publish_test.sh recipe PUBLISH TAMSA   runs of stand-in programs and of the tool
#   publish_test.sh units CONTRIB          the systemd user units, through systemd-analyze
set -u
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

recipe() {
  local publish=$1 tamsa=$2
  dir=$(mktemp -d) && trap 'rm -rf "$dir"' EXIT
  # name | what the stand-in does | status expected | calendar expected after
  local cases=(
    "success|printf 'new'; exit 0|0|new"
    "partial output, then status 3|printf 'BEGIN:VCAL'; exit 3|3|old"
    "refused|exit 1|1|old"
    "killed while it writes|printf 'BEGIN'; kill -TERM \$\$|143|old"
  )
  for c in "${cases[@]}"; do
    IFS='|' read -r name body status expected <<<"$c"
    rm -rf "$dir/out" && mkdir "$dir/out"
    printf 'old' >"$dir/out/agenda.ics" && chmod 640 "$dir/out/agenda.ics"
    printf '#!/bin/sh\n%s\n' "$body" >"$dir/stand-in" && chmod +x "$dir/stand-in"
    TAMSA="$dir/stand-in" "$publish" "$dir/out/agenda.ics"
    local got=$?
    [ "$got" = "$status" ] || fail "$name: status $got, not $status"
    [ "$(cat "$dir/out/agenda.ics")" = "$expected" ] || fail "$name: calendar is '$(cat "$dir/out/agenda.ics")'"
    [ "$(stat -c %a "$dir/out/agenda.ics")" = 640 ] || fail "$name: mode $(stat -c %a "$dir/out/agenda.ics")"
    [ "$(ls "$dir/out")" = agenda.ics ] || fail "$name: left $(ls "$dir/out" | tr '\n' ' ')"
  done

  # A first publication gets the mode of a new file, not mktemp's private one.
  rm -rf "$dir/out" && mkdir "$dir/out"
  printf '#!/bin/sh\nprintf new\n' >"$dir/stand-in"
  (umask 022 && TAMSA="$dir/stand-in" "$publish" "$dir/out/agenda.ics") || fail "first: status $?"
  [ "$(stat -c %a "$dir/out/agenda.ics" 2>&1)" = 644 ] || fail "first: mode $(stat -c %a "$dir/out/agenda.ics" 2>&1)"

  # A target folder that cannot take a file.
  TAMSA="$dir/stand-in" "$publish" "$dir/missing/agenda.ics" 2>/dev/null
  [ $? = 5 ] || fail "no folder: status not 5"

  # The tool itself, refused for want of a session bus, as under cron
  # without a logged-in session.
  printf 'old' >"$dir/out/agenda.ics"
  env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$dir/no-runtime" TAMSA="$tamsa" \
    "$publish" "$dir/out/agenda.ics"
  local got=$?
  [ "$got" = 1 ] || fail "tool without a bus: status $got, not 1"
  [ "$(cat "$dir/out/agenda.ics")" = old ] || fail "tool without a bus: calendar replaced"
  [ "$(ls "$dir/out")" = agenda.ics ] || fail "tool without a bus: left $(ls "$dir/out" | tr '\n' ' ')"
}

# systemd-analyze checks that the service's program exists, so the script is
# put where the units expect it, in a home of its own.
units() {
  local contrib=$1
  dir=$(mktemp -d) && trap 'rm -rf "$dir"' EXIT
  mkdir -p "$dir/home/.local/bin" "$dir/runtime" && chmod 700 "$dir/runtime"
  cp "$contrib/tamsa-publish" "$dir/home/.local/bin/"
  HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" systemd-analyze verify --user \
    "$contrib/tamsa-publish.timer" "$contrib/tamsa-publish.service" || fail "systemd-analyze verify"
}

"$@"
[ "$failures" = 0 ] && echo "PASS" || exit 1
