#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine, only what is missing.
# Safe to run again: it checks each package before asking apt for it.
set -euo pipefail
cd "$(dirname "$0")/.."

PAQUETES=(
  build-essential cmake pkg-config ninja-build
  clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32
  libclang-rt-14-dev
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev libboost-system-dev libsqlite3-dev sqlite3 libsodium-dev libcurl4-openssl-dev libbrotli-dev
  libpq-dev postgresql
  libgtk-3-dev libwebkit2gtk-4.1-dev
  nodejs npm chromium xvfb xauth openbox x11-utils zbar-tools fonts-dejavu-core poppler-utils
)

faltan=()
for p in "${PAQUETES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    # node and npm may come from elsewhere than Debian; accept them when the commands exist
    case "$p" in
      nodejs) command -v node >/dev/null && continue ;;
      npm) command -v npm >/dev/null && continue ;;
    esac
    faltan+=("$p")
  fi
done

if [ ${#faltan[@]} -gt 0 ]; then
  echo "Instalando paquetes: ${faltan[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${faltan[@]}"
fi

# Front-end packages, pinned by the committed lock file; reinstalled only when the lock changes.
if [ ! -f node_modules/.lock-instalado ] || ! cmp -s package-lock.json node_modules/.lock-instalado; then
  echo "Instalando paquetes de npm"
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.lock-instalado
fi
