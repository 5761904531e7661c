#!/bin/bash
# with_virtual_display.sh COMMAND [ARGUMENT...]: COMMAND under an X server of its own
# (Xvfb, one 1280x1024 screen, local connections only), whose cookie only COMMAND is
# given; the server ends with COMMAND, whose exit status this is.
#
# The server chooses its display number itself: it takes the first number whose socket
# it can bind, which two servers cannot both do. Starters that each guess the first free
# number from the lock files (as `xvfb-run -a` does) can start two servers on one number
# when CTest starts many tests at once; a test then reaches the other test's server, or
# none once that one ends, and its program "cannot open display".
#
# Nor does the server reset when its last client leaves (-noreset): a program started
# as the one before it ends, as a test's next class does, can meet the server in the
# middle of its reset on a loaded machine and be refused.
set -uo pipefail

if [ $# -eq 0 ]; then
  echo "usage: with_virtual_display.sh COMMAND [ARGUMENT...]" >&2
  exit 2
fi

folder=$(mktemp -d -t osmira-display.XXXXXX) || exit 1
server=
end_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$folder"
}
trap end_server EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

export XAUTHORITY="$folder/Xauthority"
cookie=$(mcookie) || exit 1
touch "$XAUTHORITY"
# The server accepts every cookie of its file, whatever display an entry names; the
# entry for the display it chooses is added once the number is known.
xauth -q -f "$XAUTHORITY" add :65535 . "$cookie" || exit 1

mkfifo "$folder/number" || exit 1
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset -auth "$XAUTHORITY" \
  3>"$folder/number" >"$folder/server.log" 2>&1 &
server=$!
# The number comes once the server listens; end of file without it means it failed.
if ! read -r number <"$folder/number" || [ -z "$number" ]; then
  echo "with_virtual_display.sh: Xvfb did not start:" >&2
  cat "$folder/server.log" >&2
  exit 1
fi

export DISPLAY=":$number"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie" || exit 1
"$@"
