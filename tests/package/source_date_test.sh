#!/usr/bin/env bash
# The time a release records: the commit's for the commit as it is, the present time once the
# tree has a changed or a new file beside it.
set -euo pipefail
cd "$(dirname "$0")/../.."
script=$PWD/scripts/source-date-epoch
clone=$(mktemp -d)
trap 'rm -rf "$clone"' EXIT
git clone -q --shared . "$clone"
cd "$clone"
# A commit of long ago, so the present time is told apart from it.
GIT_COMMITTER_DATE=@1000000000 git -c user.name=t -c user.email=t@example.com \
  commit -q --allow-empty -m then
check() {
  local got
  got=$("$script")
  if { [ "$1" = commit ] && [ "$got" != 1000000000 ]; } ||
    { [ "$1" = present ] && [ "$got" -lt $(($(date +%s) - 60)) ]; }; then
    echo "source-date: $2: $got, not the $1 time" >&2
    exit 1
  fi
}
check commit "a clean clone"
echo "# changed" >>README.md
check present "a changed file"
git checkout -q README.md
check commit "the change undone"
mkdir -p build && touch build/made
check commit "an ignored file"
touch new-file
check present "a new file"
git config status.showUntrackedFiles no
check present "a new file the user's settings hide"
