#!/bin/sh
# Runs vim_highlighting.vim from the top of the repository; skips (status 77)
# when Vim is missing.
cd "$(dirname "$0")/../.." || exit 1
if ! command -v vim >/dev/null; then
  echo "skipped: vim is missing (Debian: apt-get install vim-nox)"
  exit 77
fi
exec vim -es -N -u NONE -i NONE -n -S tests/editors/vim_highlighting.vim </dev/null
