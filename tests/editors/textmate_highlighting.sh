#!/bin/sh
# Runs the TextMate tests with node's test runner; skips (status 77) when node
# or the packages of package-lock.json are missing.
cd "$(dirname "$0")/textmate" || exit 1
if ! command -v node >/dev/null; then
  echo "skipped: node is missing"
  exit 77
fi
if [ ! -d node_modules/vscode-textmate ] || [ ! -d node_modules/vscode-oniguruma ]; then
  echo "skipped: the npm packages are missing (run: npm ci --prefix tests/editors/textmate)"
  exit 77
fi
exec node --test highlighting.test.mjs
