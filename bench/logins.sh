#!/usr/bin/env bash
# Logins through the session server against OpenSSH's sshd, both on loopback,
# the same throw-away account, in the same run: 20 concurrent logins through the
# plain dialogue to the runtime's prompt against 20 concurrent password logins
# through PAM to a shell prompt. Prints logins per second, the median time from
# connect to prompt and the private memory per session, each with its ratio.
# Needs root (accounts, sshd, the server); skipped otherwise.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${KELM_BIN:-$here/../build-bench/bin}
case "$bin" in /*) ;; *) bin="$PWD/$bin" ;; esac
if [ "$(id -u)" -ne 0 ] || [ ! -x /usr/sbin/sshd ]; then
  echo "logins: skipped (needs root and /usr/sbin/sshd)"
  exit 0
fi
exec python3 "$here/logins.py" "$bin" "$here/.."
