#!/usr/bin/env bash
# Installs the Debian packages korvane builds, tests and benchmarks with.
# Idempotent: only what is missing is installed.
# Usage: scripts/install-deps.sh [packages | js]: the Debian packages, the
# JavaScript packages of the diagram tests, or (no argument) both.
set -euo pipefail
PART=${1:-all}
case $PART in
  all | packages | js) ;;
  *) echo "usage: $0 [packages | js]" >&2; exit 2 ;;
esac

PACKAGES=(
  cmake ninja-build g++ clang-14 libclang-rt-14-dev lld
  libicu-dev nlohmann-json3-dev libpcre2-dev libgmp-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  graphviz ccache clang-format-14 python3
  gnucobol3 time linux-perf
)

if [ "$PART" != js ]; then
  missing=()
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done

  if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
fi

# The Mermaid library and its DOM shim, which the diagram tests parse
# korvane's Mermaid output with (npm packages mermaid and jsdom, pinned by
# tests/js/package-lock.json).
# Node.js comes from Debian (nodejs, npm) unless a node with npm is present.
if [ "$PART" = packages ]; then exit 0; fi
if ! command -v npm >/dev/null 2>&1; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends nodejs npm
fi
JS_DIR="$(dirname "$0")/../tests/js"
if [ ! -d "$JS_DIR/node_modules/mermaid" ] || [ "$JS_DIR/package-lock.json" -nt "$JS_DIR/node_modules" ]; then
  (cd "$JS_DIR" && npm ci --no-audit --no-fund --loglevel=error)
fi
