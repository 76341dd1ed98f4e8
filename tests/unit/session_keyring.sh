#!/bin/sh
# Runs a test program on a private D-Bus session with its own unlocked gnome-keyring, so it can
# drive the real credential store (the Secret Service). Without those tools the program runs
# alone and skips what needs the keyring; with them (scripts/bootstrap installs them) a keyring that
# still cannot be reached is a failure, not a skip.
if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
    exec "$@"
fi
export VELMAR_KEYRING_EXPECTED=1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The keyring is created and unlocked with a throw-away password read from standard input.
dbus-run-session -- sh -c '
    printf "velmar-test" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
    exec "$@"' keyring "$@"
