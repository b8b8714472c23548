#!/bin/bash
# Quorvane install script for Linux. Arguments: application folder, package
# (.tar.gz), log file, process id, offered version, the package's SHA-512
# (Base64) and the note file that tells the reopened application that this
# install failed.
APPLICATION_BUNDLE_PATH="$1"
PACKAGE_PATH="$2"
UPDATE_LOG_PATH="$3"
PARENT_PROCESS_ID="$4"
OFFERED_VERSION="$5"
PACKAGE_SHA512="$6"
FAILURE_NOTE_PATH="$7"
PATH="$PATH:/usr/bin:/bin"
exec >>"$UPDATE_LOG_PATH" 2>&1
# Written into a private folder by the application; bash keeps reading from
# its open descriptor, so the file and its folder can go at once.
rm -f -- "$0"
rmdir -- "${0%/*}" 2>/dev/null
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
launch() {
  setsid "$APPLICATION_BUNDLE_PATH/bin/quorvane-desktop" </dev/null >/dev/null 2>&1 &
  LAUNCHED_PID=$!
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
# folder is moved aside and deleted as a whole.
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
PARENT_DIR="$(dirname "$APPLICATION_BUNDLE_PATH")"
STAGE="$PARENT_DIR/.quorvane-update"
BACKUP="$PARENT_DIR/.quorvane-previous"
rm -rf -- "$STAGE"
if ! cp -a -- "$NEW_BUNDLE" "$STAGE"; then
  rm -rf -- "$STAGE"
  fail "copy failed" reopen
fi
rm -rf -- "$BACKUP"
if ! mv -- "$APPLICATION_BUNDLE_PATH" "$BACKUP"; then
  rm -rf -- "$STAGE"
  fail "backup failed" reopen
fi
if ! mv -- "$STAGE" "$APPLICATION_BUNDLE_PATH"; then
  mv -- "$BACKUP" "$APPLICATION_BUNDLE_PATH" || true
  fail "replace failed" reopen
fi
# The previous version stays until the new one has kept running for a few
# seconds; otherwise it is put back.
launch
STARTED=1
for SETTLE_INDEX in {1..6}; do
  sleep 0.5
  if ! alive "$LAUNCHED_PID"; then
    STARTED=0
    break
  fi
done
if [ "$STARTED" -ne 1 ]; then
  mv -- "$APPLICATION_BUNDLE_PATH" "$STAGE"
  if mv -- "$BACKUP" "$APPLICATION_BUNDLE_PATH"; then
    rm -rf -- "$STAGE"
  else
    mv -- "$STAGE" "$APPLICATION_BUNDLE_PATH"
  fi
  fail "new version did not start; previous version restored" reopen
fi
rm -rf -- "$BACKUP"
echo "$(date '+%F %T') done"
