#!/usr/bin/env bash
# Fetches a real corpus of game art for the benchmarks: the PNG images of Debian's
# wesnoth-1.16-data (sprites with soft alpha, tiles, portraits, backgrounds), unpacked into a
# cache folder that is never committed. Prints the folder under which the PNG files lie (about
# 14,000; the 238 portraits are in data/core/images/portraits).
#   bash bench/fetch_corpus.sh [CACHE]      (default: build/corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
cache=${1:-build/corpus}
images="$cache/wesnoth/usr/share/games/wesnoth/1.16"
if [ ! -d "$images" ]; then
    mkdir -p "$cache"
    (cd "$cache" && apt-get download wesnoth-1.16-data >/dev/null)
    dpkg -x "$cache"/wesnoth-1.16-data_*.deb "$cache/wesnoth"
    rm -f "$cache"/wesnoth-1.16-data_*.deb
fi
echo "$images"
