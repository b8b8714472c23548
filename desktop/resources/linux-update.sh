#!/bin/bash
# Quorvane install script for Linux. Arguments: bundle folder, package (.tar.gz), log file, process id.
APPLICATION_BUNDLE_PATH="$1"
PACKAGE_PATH="$2"
UPDATE_LOG_PATH="$3"
PARENT_PROCESS_ID="$4"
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
for WAIT_INDEX in {1..120}; do
  if ! kill -0 "$PARENT_PROCESS_ID" 2>/dev/null; then
    echo "parent process exited"
    break
  fi
  sleep 0.5
done
launch() {
  setsid -f "$APPLICATION_BUNDLE_PATH/bin/quorvane-desktop" </dev/null >/dev/null 2>&1
}
reopen() {
  if [ -d "$APPLICATION_BUNDLE_PATH" ]; then
    launch || true
  fi
}
if kill -0 "$PARENT_PROCESS_ID" 2>/dev/null; then
  echo "abort: parent process still alive"
  exit 1
fi
sleep 1
if [ ! -f "$PACKAGE_PATH" ]; then
  echo "package missing"
  reopen
  exit 1
fi
EXTRACT_DIR="$(mktemp -d "${TMPDIR:-/tmp}/quorvane-update.XXXXXX")"
if ! tar -xzf "$PACKAGE_PATH" --no-same-owner -C "$EXTRACT_DIR"; then
  echo "extract failed"
  reopen
  exit 1
fi
NEW_MARKER="$(find "$EXTRACT_DIR" -maxdepth 4 -name quorvane-bundle.json -type f | head -n 1)"
if [ -z "$NEW_MARKER" ]; then
  echo "package missing bundle"
  reopen
  exit 1
fi
NEW_BUNDLE="$(dirname "$NEW_MARKER")"
PARENT_DIR="$(dirname "$APPLICATION_BUNDLE_PATH")"
STAGE="$PARENT_DIR/.quorvane-update"
BACKUP="$PARENT_DIR/.quorvane-previous"
rm -rf -- "$STAGE"
if ! cp -a -- "$NEW_BUNDLE" "$STAGE"; then
  echo "copy failed"
  reopen
  exit 1
fi
rm -rf -- "$BACKUP"
if ! mv -- "$APPLICATION_BUNDLE_PATH" "$BACKUP"; then
  echo "backup failed"
  rm -rf -- "$STAGE"
  reopen
  exit 1
fi
if ! mv -- "$STAGE" "$APPLICATION_BUNDLE_PATH"; then
  echo "replace failed"
  mv -- "$BACKUP" "$APPLICATION_BUNDLE_PATH" || true
  reopen
  exit 1
fi
rm -rf -- "$BACKUP"
launch
echo "$(date '+%F %T') done"
