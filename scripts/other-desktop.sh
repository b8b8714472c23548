#!/usr/bin/env bash
# Prints the program file of the Quorvane desktop that holds this user's data
# folder when it is not PROGRAM (say the installed copy beside a fresh
# build), and nothing otherwise. A start of PROGRAM then only shows that
# desktop's window: scripts/run.sh says so first.
#   other-desktop.sh PROGRAM
set -u
program=$(readlink -f "$1" 2>/dev/null || printf '%s' "$1")
lock="${XDG_DATA_HOME:-$HOME/.local/share}/app.quorvane.desktop/quorvane-desktop.lock"
# The mark "<state> <pid>" its holder keeps on the file's first line.
read -r _ pid _ < "$lock" 2>/dev/null || exit 0
case "$pid" in '' | *[!0-9]*) exit 0 ;; esac
file=$(readlink "/proc/$pid/exe" 2>/dev/null) || exit 0
# A program replaced while it runs reads as "<file> (deleted)": still another program.
case "${file##*/}" in quorvane-desktop | quorvane-desktop\ *) ;; *) exit 0 ;; esac
[ "$file" = "$program" ] || printf '%s\n' "$file"
exit 0
