#!/usr/bin/env bash
# Fails when a C++ source differs from what .clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
if ((${#files[@]})); then
    if ! clang-format --dry-run --Werror "${files[@]}"; then
        echo "check-format: sources are not formatted; run: clang-format -i \$(git ls-files '*.cpp' '*.h')" >&2
        exit 1
    fi
fi
