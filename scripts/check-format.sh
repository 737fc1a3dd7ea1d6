#!/usr/bin/env bash
# Checks that the C and C++ lines changed since the commit named in .clang-format-since are
# formatted as .clang-format says: what `git clang-format --diff BASE` would change must be
# nothing. Lines older than that commit are left as they are (the tree is not reformatted).
#   scripts/check-format.sh          exit 0 when formatted, 1 with the changes it wants
# Needs Debian's clang-format (which brings git-clang-format) and the repository's history back
# to the base commit.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
base=$(tr -d '[:space:]' <.clang-format-since)
if ! git rev-parse --verify --quiet "$base^{commit}" >/dev/null; then
  echo "check-format: the base commit $base (.clang-format-since) is not in this clone's history" >&2
  exit 1
fi
# The committed tree and the working tree, both against the base: a clean CI clone checks what
# was committed, a developer also what is not committed yet.
out=$(git clang-format --binary clang-format --diff "$base" -- 2>&1) || {
  echo "$out" >&2
  exit 1
}
case "$out" in
"no modified files to format" | "clang-format did not modify any files" | "")
  echo "check-format: lines changed since ${base:0:12} are formatted"
  ;;
*)
  echo "$out"
  echo "check-format: the lines above differ from .clang-format's layout; run" \
    "git clang-format $base (or clang-format -i on the files) and commit the result" >&2
  exit 1
  ;;
esac
