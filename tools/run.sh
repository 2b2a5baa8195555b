#!/usr/bin/env bash
# Installs what is missing, builds Tarnivo and its updater (release) and starts
# Tarnivo with the shipped runtime files beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target Tarnivo Update
exec build/bin/Tarnivo
