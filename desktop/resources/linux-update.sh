#!/bin/bash
# Quorvane install script for Linux. Arguments: application folder, package
# (.tar.gz), log file, process id, offered version, the package's SHA-512
# (Base64), the note file that tells the reopened application that this
# install failed, and the data folder's one-desktop lock file.
#
# The application hands over its one-desktop lock as descriptor 3
# (QV_INSTANCE_LOCK_FD=3). The script holds it from the application's end
# until the program it starts says it is up, and that program takes it over,
# so a start by the user meanwhile waits for the install instead of taking
# the lock and leaving the new version to end as a second desktop.
APPLICATION_BUNDLE_PATH="$1"
PACKAGE_PATH="$2"
UPDATE_LOG_PATH="$3"
PARENT_PROCESS_ID="$4"
OFFERED_VERSION="$5"
PACKAGE_SHA512="$6"
FAILURE_NOTE_PATH="$7"
LOCK_PATH="$8"
PATH="$PATH:/usr/bin:/bin"
exec >>"$UPDATE_LOG_PATH" 2>&1
# Written into a private folder by the application; bash keeps reading from
# its open descriptor, so the file and its folder can go at once.
rm -f -- "$0"
rmdir -- "${0%/*}" 2>/dev/null
HOLDS_LOCK=0
if [ "${QV_INSTANCE_LOCK_FD:-}" = 3 ] && { : <&3; } 2>/dev/null; then
  HOLDS_LOCK=1
fi
# Given to the program started here only.
unset QV_INSTANCE_LOCK_FD
# The lock is the script's and the program's it starts: the commands it runs
# get no copy of it.
cp() { command cp "$@" 3>&-; }
mv() { command mv "$@" 3>&-; }
rm() { command rm "$@" 3>&-; }
tar() { command tar "$@" 3>&-; }
chmod() { command chmod "$@" 3>&-; }
find() { command find "$@" 3>&-; }
sha512sum() { command sha512sum "$@" 3>&-; }
stat() { command stat "$@" 3>&-; }
sync() { command sync "$@" 3>&-; }
# The mark in the lock file that tells a start by the user what the holder
# is doing; the whole line is rewritten.
mark() {
  if [ "$HOLDS_LOCK" = 1 ]; then
    printf '%s %s\n' "$1" "$$" 2>/dev/null >/proc/self/fd/3
  fi
}
EXTRACT_DIR=""
# Where the install stands, for a signal that ends it: "before" the swap
# (the application folder is untouched), "swapped" (the new version is in
# place, the previous one beside it, not yet proven up) or "up" (the new
# version said it is up).
STATE=before
STAGE_OURS=0
# TERM, HUP and INT (a log-out, a closed terminal, Ctrl-C) are only noted
# while a two-step swap of the folders is under way, and end the script once
# it is done, so that no caught signal leaves the prefix without its
# application folder. The script then leaves the installed folder runnable
# and starts nothing.
DEFER=0
SIGNAL=""
on_signal() {
  SIGNAL="${SIGNAL:-$1}"
  if [ "$DEFER" = 0 ]; then
    stopped "$SIGNAL"
  fi
}
allow_signals() {
  DEFER=0
  if [ -n "$SIGNAL" ]; then
    stopped "$SIGNAL"
  fi
}
cleanup() {
  if [ -n "$EXTRACT_DIR" ] && [ -d "$EXTRACT_DIR" ]; then
    chmod -R u+w -- "$EXTRACT_DIR" >/dev/null 2>&1
    rm -rf -- "$EXTRACT_DIR" >/dev/null 2>&1
  fi
}
trap cleanup EXIT
echo "$(date '+%F %T') start linux update pid=$PARENT_PROCESS_ID"
# A note of an earlier failed install was read by the application that
# started this one.
rm -f -- "$FAILURE_NOTE_PATH"
# Read from /proc, which every Linux has even without procps; the state
# follows the last ')' since the command name may hold spaces and ')'. A
# zombie still answers kill -0, which is the answer only without /proc.
alive() {
  local stat=""
  case "$1" in '' | *[!0-9]*) return 1 ;; esac
  if [ -r /proc/self/stat ]; then
    IFS= read -r -d '' stat 2>/dev/null <"/proc/$1/stat"
    stat="${stat##*) }"
    [ -n "$stat" ] && [ "${stat:0:1}" != Z ] && [ "${stat:0:1}" != X ]
  else
    kill -0 "$1" 2>/dev/null
  fi
}
# The application's shut-down stops its runs one after another, each in up to
# 7 s, and writes its "stopping" mark into the lock file again after each: a
# lock file that changed within the last 20 s is a shut-down that still makes
# progress. The first minute (120 checks, 0.5 s apart) is waited in any case.
MARK_STILL_LIMIT=20
parent_ended() {
  local index=0 now mtime seen="" moved=0
  while alive "$PARENT_PROCESS_ID"; do
    index=$((index + 1))
    if [ "$index" -gt 120 ]; then
      printf -v now '%(%s)T' -1
      mtime="$(stat -c %Y -- "$LOCK_PATH" 2>/dev/null)" || return 1
      if [ -z "$seen" ]; then
        # A clock ahead of this one does not make the mark new.
        moved=$((mtime < now ? mtime : now))
      elif [ "$mtime" != "$seen" ]; then
        moved=$now
      fi
      seen=$mtime
      [ $((now - moved)) -lt "$MARK_STILL_LIMIT" ] || return 1
    fi
    sleep 0.5
  done
  echo "parent process exited"
}
LAUNCHED_PID=""
# The program started gets the lock: it takes it over at its start.
launch() {
  if [ "$HOLDS_LOCK" = 1 ]; then
    QV_INSTANCE_LOCK_FD=3 setsid "$APPLICATION_BUNDLE_PATH/bin/quorvane-desktop" </dev/null >/dev/null 2>&1 &
  else
    setsid "$APPLICATION_BUNDLE_PATH/bin/quorvane-desktop" </dev/null >/dev/null 2>&1 &
  fi
  LAUNCHED_PID=$!
}
# The started program says it is up by writing "running <its pid>" into the
# lock file once its services run. One that ends before, or is not up within
# a minute (a slow machine takes seconds), did not start.
STARTUP_LIMIT=60
is_up() {
  local line=""
  read -r line 2>/dev/null <"$LOCK_PATH"
  [ "$line" = "running $LAUNCHED_PID" ]
}
started_up() {
  local deadline=$((SECONDS + STARTUP_LIMIT))
  while [ "$SECONDS" -lt "$deadline" ]; do
    is_up && return 0
    alive "$LAUNCHED_PID" || return 1
    sleep 0.1
  done
  return 1
}
# Ends a started program that did not come up, with what it started. Just
# after the launch it may not lead its group yet: then it alone is signalled.
stop_launched() {
  kill -TERM -- "-$LAUNCHED_PID" 2>/dev/null || kill -TERM "$LAUNCHED_PID" 2>/dev/null
  for STOP_INDEX in {1..100}; do
    alive "$LAUNCHED_PID" || return 0
    sleep 0.1
  done
  kill -KILL -- "-$LAUNCHED_PID" 2>/dev/null || kill -KILL "$LAUNCHED_PID" 2>/dev/null
}
# Each move is logged, and the log written to disk, before it is made: after
# a power loss or a SIGKILL the log names where the previous version is.
move() {
  echo "moving $1 to $2"
  sync -- "$UPDATE_LOG_PATH" 2>/dev/null
  mv -T -- "$1" "$2"
}
# Removes a folder left by an earlier run, made writable first (the folders
# of a package are copied with their modes); fails when anything is left.
remove_folder() {
  if [ -L "$1" ]; then
    rm -f -- "$1"
  elif [ -e "$1" ]; then
    chmod -R u+rwX -- "$1" 2>/dev/null
    rm -rf -- "$1"
  fi
  [ ! -e "$1" ] && [ ! -L "$1" ]
}
reopen() {
  if [ -d "$APPLICATION_BUNDLE_PATH" ]; then
    launch
  fi
}
# Logs why, leaves the note for the application and ends; "reopen" starts
# the application folder as it now is, unless a signal came meanwhile: that
# is named, and nothing is started.
fail() {
  DEFER=1
  if [ -n "$SIGNAL" ]; then
    give_up "$1; stopped by $SIGNAL"
  fi
  echo "$1"
  echo "$1" >"$FAILURE_NOTE_PATH" 2>/dev/null
  if [ "$2" = reopen ]; then
    reopen
  fi
  exit 1
}
give_up() {
  echo "$1"
  echo "$1" >"$FAILURE_NOTE_PATH" 2>/dev/null
  exit 1
}
# Puts the previous version back; the new folder goes to the staging name
# first, so that either version is in place whatever fails. Signals wait.
restore() {
  DEFER=1
  if move "$APPLICATION_BUNDLE_PATH" "$STAGE"; then
    if move "$BACKUP" "$APPLICATION_BUNDLE_PATH"; then
      STATE=before
      remove_folder "$STAGE"
      return 0
    fi
    move "$STAGE" "$APPLICATION_BUNDLE_PATH"
  fi
  return 1
}
# The end on a signal. A new version that is not up yet is stopped (it would
# otherwise keep the lock half-started) and the previous one put back; one
# that is up keeps running.
stopped() {
  DEFER=1
  if [ "$STATE" = swapped ] && [ -n "$LAUNCHED_PID" ] && is_up; then
    STATE=up
  fi
  case "$STATE" in
    up)
      give_up "stopped by $1; the new version runs"
      ;;
    swapped)
      if [ -n "$LAUNCHED_PID" ]; then
        stop_launched
        mark installing
      fi
      if restore; then
        give_up "stopped by $1; previous version restored"
      fi
      give_up "stopped by $1; the previous version could not be put back: $BACKUP"
      ;;
    *)
      if [ "$STAGE_OURS" = 1 ]; then
        remove_folder "$STAGE"
      fi
      give_up "stopped by $1; the installed version was not changed"
      ;;
  esac
}
# What a release package's application folder holds, and nothing else: the
# folder is moved aside and deleted as a whole. Links are refused at the top
# here, anywhere by the caller.
own_folder() {
  local entry
  for entry in "$1"/* "$1"/.[!.]* "$1"/..?*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    case "${entry##*/}" in
      quorvane-bundle.json) [ -f "$entry" ] && [ ! -L "$entry" ] || return 1 ;;
      bin|resources) [ -d "$entry" ] && [ ! -L "$entry" ] || return 1 ;;
      *) return 1 ;;
    esac
  done
  for entry in "$1"/bin/* "$1"/bin/.[!.]* "$1"/bin/..?*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    [ "${entry##*/}" = quorvane-desktop ] || return 1
  done
  for entry in "$1"/resources/* "$1"/resources/.[!.]* "$1"/resources/..?*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    [ "${entry##*/}" = quorvane ] || return 1
  done
  return 0
}
runnable() {
  [ -f "$1" ] && [ ! -L "$1" ] && [ -x "$1" ]
}
# Set once all that they call is defined.
trap 'on_signal SIGTERM' TERM
trap 'on_signal SIGHUP' HUP
trap 'on_signal SIGINT' INT
parent_ended
if alive "$PARENT_PROCESS_ID"; then
  fail "abort: parent process still alive"
fi
mark installing
sleep 1
if ! own_folder "$APPLICATION_BUNDLE_PATH"; then
  fail "abort: the application folder holds other files: $APPLICATION_BUNDLE_PATH" reopen
fi
if [ ! -f "$PACKAGE_PATH" ]; then
  fail "package missing" reopen
fi
EXTRACT_DIR="$(mktemp -d "${TMPDIR:-/tmp}/quorvane-update.XXXXXX")" || fail "no temporary folder" reopen
# The package's folder is writable by other processes of the user: only
# the private copy is checked and extracted.
PACKAGE_COPY="$EXTRACT_DIR/package.tar.gz"
if ! cp -- "$PACKAGE_PATH" "$PACKAGE_COPY"; then
  fail "package copy failed" reopen
fi
ACTUAL_SHA512="$(sha512sum <"$PACKAGE_COPY" | cut -d' ' -f1)"
EXPECTED_SHA512="$(printf '%s' "$PACKAGE_SHA512" | base64 -d 2>/dev/null | od -An -v -tx1 | tr -d ' \n')"
if [ -z "$ACTUAL_SHA512" ] || [ "$ACTUAL_SHA512" != "$EXPECTED_SHA512" ]; then
  fail "package digest mismatch" reopen
fi
mkdir -- "$EXTRACT_DIR/tree"
if ! tar -xzf "$PACKAGE_COPY" --no-same-owner -C "$EXTRACT_DIR/tree"; then
  fail "extract failed" reopen
fi
# Exactly one application folder at the package's top level (find does not
# follow a linked folder).
NEW_MARKERS="$(find "$EXTRACT_DIR/tree" -mindepth 2 -maxdepth 2 -name quorvane-bundle.json -type f)"
if [ -z "$NEW_MARKERS" ]; then
  fail "package missing bundle" reopen
fi
if [ "$(printf '%s\n' "$NEW_MARKERS" | wc -l)" -ne 1 ]; then
  fail "package holds more than one bundle" reopen
fi
NEW_BUNDLE="$(dirname "$NEW_MARKERS")"
NEW_VERSION="$(sed -n 's/.*"version"[[:space:]]*:[[:space:]]*"\([^"]*\)".*/\1/p' "$NEW_MARKERS" | head -n 1)"
if [ -z "$NEW_VERSION" ] || [ "${NEW_VERSION#[vV]}" != "${OFFERED_VERSION#[vV]}" ]; then
  fail "package version ${NEW_VERSION:-(none)} is not the offered $OFFERED_VERSION" reopen
fi
if ! runnable "$NEW_BUNDLE/bin/quorvane-desktop" || ! runnable "$NEW_BUNDLE/resources/quorvane"; then
  fail "package programs missing or not executable" reopen
fi
# The rule the application holds the installed folder to: the next update
# would refuse anything else.
if ! own_folder "$NEW_BUNDLE" || [ -n "$(find "$NEW_BUNDLE" -type l -print -quit)" ]; then
  fail "abort: the package's application folder holds other files or links" reopen
fi
PARENT_DIR="$(dirname "$APPLICATION_BUNDLE_PATH")"
STAGE="$PARENT_DIR/.quorvane-update"
BACKUP="$PARENT_DIR/.quorvane-previous"
# Nothing is moved or copied into a folder that is already there: a folder
# left by an earlier run goes first, or the install stops.
if ! remove_folder "$STAGE"; then
  fail "abort: cannot remove the staging folder left by an earlier update: $STAGE" reopen
fi
STAGE_OURS=1
if ! remove_folder "$BACKUP"; then
  fail "abort: cannot remove the previous version left by an earlier update: $BACKUP" reopen
fi
if ! cp -a -- "$NEW_BUNDLE" "$STAGE"; then
  remove_folder "$STAGE"
  fail "copy failed" reopen
fi
DEFER=1
if ! move "$APPLICATION_BUNDLE_PATH" "$BACKUP"; then
  remove_folder "$STAGE"
  fail "backup failed" reopen
fi
if ! move "$STAGE" "$APPLICATION_BUNDLE_PATH"; then
  move "$BACKUP" "$APPLICATION_BUNDLE_PATH"
  fail "replace failed" reopen
fi
STATE=swapped
allow_signals
# The previous version stays until the new one says it is up; otherwise it
# is put back and started with the lock. A signal waits until the started
# program is known, so that it can be stopped.
DEFER=1
launch
allow_signals
if ! started_up; then
  stop_launched
  # Its mark named it; a start meanwhile waits for the script again.
  mark installing
  if restore; then
    fail "new version did not start; previous version restored" reopen
  fi
  fail "new version did not start; the previous version could not be put back: $BACKUP" reopen
fi
STATE=up
# The new version holds the lock now.
exec 3>&-
if ! remove_folder "$BACKUP"; then
  fail "the new version runs, but the previous version cannot be removed: $BACKUP"
fi
echo "$(date '+%F %T') done"
