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
# The mark in the lock file that tells a start by the user what the holder
# is doing; the whole line is rewritten.
mark() {
  if [ "$HOLDS_LOCK" = 1 ]; then
    printf '%s %s\n' "$1" "$$" 2>/dev/null >/proc/self/fd/3
  fi
}
EXTRACT_DIR=""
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
for WAIT_INDEX in {1..120}; do
  if ! kill -0 "$PARENT_PROCESS_ID" 2>/dev/null; then
    echo "parent process exited"
    break
  fi
  sleep 0.5
done
# A zombie still answers kill -0.
alive() {
  local state
  state="$(ps -o stat= -p "$1" 2>/dev/null)" && [ -n "$state" ] && [ "${state#Z}" = "$state" ]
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
started_up() {
  local deadline=$((SECONDS + STARTUP_LIMIT)) line
  while [ "$SECONDS" -lt "$deadline" ]; do
    line=""
    read -r line 2>/dev/null <"$LOCK_PATH"
    [ "$line" = "running $LAUNCHED_PID" ] && return 0
    alive "$LAUNCHED_PID" || return 1
    sleep 0.1
  done
  return 1
}
# Ends a started program that did not come up, with what it started.
stop_launched() {
  kill -TERM -- "-$LAUNCHED_PID" 2>/dev/null
  for STOP_INDEX in {1..100}; do
    alive "$LAUNCHED_PID" || return 0
    sleep 0.1
  done
  kill -KILL -- "-$LAUNCHED_PID" 2>/dev/null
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
# the application folder as it now is.
fail() {
  echo "$1"
  echo "$1" >"$FAILURE_NOTE_PATH" 2>/dev/null
  if [ "$2" = reopen ]; then
    reopen
  fi
  exit 1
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
if kill -0 "$PARENT_PROCESS_ID" 2>/dev/null; then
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
if ! remove_folder "$BACKUP"; then
  fail "abort: cannot remove the previous version left by an earlier update: $BACKUP" reopen
fi
if ! cp -a -- "$NEW_BUNDLE" "$STAGE"; then
  remove_folder "$STAGE"
  fail "copy failed" reopen
fi
if ! mv -T -- "$APPLICATION_BUNDLE_PATH" "$BACKUP"; then
  remove_folder "$STAGE"
  fail "backup failed" reopen
fi
if ! mv -T -- "$STAGE" "$APPLICATION_BUNDLE_PATH"; then
  mv -T -- "$BACKUP" "$APPLICATION_BUNDLE_PATH"
  fail "replace failed" reopen
fi
# The previous version stays until the new one says it is up; otherwise it
# is put back and started with the lock.
launch
if ! started_up; then
  stop_launched
  # Its mark named it; a start meanwhile waits for the script again.
  mark installing
  if mv -T -- "$APPLICATION_BUNDLE_PATH" "$STAGE"; then
    if mv -T -- "$BACKUP" "$APPLICATION_BUNDLE_PATH"; then
      remove_folder "$STAGE"
      fail "new version did not start; previous version restored" reopen
    fi
    mv -T -- "$STAGE" "$APPLICATION_BUNDLE_PATH"
  fi
  fail "new version did not start; the previous version could not be put back: $BACKUP" reopen
fi
# The new version holds the lock now.
exec 3>&-
if ! remove_folder "$BACKUP"; then
  fail "the new version runs, but the previous version cannot be removed: $BACKUP"
fi
echo "$(date '+%F %T') done"
