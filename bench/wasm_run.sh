#!/usr/bin/env bash
# Decoding in WebAssembly against native elg_decode on the same files, one thread each: the bench
# corpus (bench/fetch_corpus.sh, turned into ELG files by png_to_elg as bench/elgtool_run.sh
# does) decoded natively (bench/decode_files), by the JavaScript module in Node, and by it in
# headless Chromium, served from 127.0.0.1 by a server that the script starts and stops; then
# the module's sizes, plain and gzip'd. Never run in CI.
#   bash bench/wasm_run.sh [ROUNDS] [CORPUS]   (best of ROUNDS passes, default 5; CORPUS: a
#                                                folder of ELG files instead of the bench corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
for tool in node python3 chromium; do
    command -v "$tool" >/dev/null || { echo "bench/wasm_run.sh needs $tool"; exit 1; }
done

cmake --preset bench >/dev/null && cmake --build build/bench --target decode_files png_to_elg >/dev/null
cmake --workflow --preset wasm >/dev/null
corpus=${2:-}
if [ -z "$corpus" ]; then
    images=$(bash bench/fetch_corpus.sh)
    corpus="$PWD/build/bench/elgtool-corpus/elg"
    [ -d "$corpus" ] || build/bench/bench/png_to_elg "$images" "$corpus"
fi
corpus=$(realpath "$corpus")

serve=$(mktemp -d)
server_pid= browser_pid=
cleanup() {
    [ -n "$browser_pid" ] && kill -- "-$browser_pid" 2>/dev/null
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$serve"
}
trap cleanup EXIT
ln -s "$PWD/build/wasm/web" "$serve/web"
ln -s "$corpus" "$serve/corpus"
cp bench/wasm_decode.html bench/wasm_measure.js "$serve/"
(cd "$serve" && find -L corpus -name '*.elg' | sort >list.txt)
sed "s|^|$serve/|" "$serve/list.txt" >"$serve/list_abs.txt"

printf '%-30s %s\n' "native elg_decode (g++ -O3)" "$(build/bench/bench/decode_files "$rounds" <"$serve/list_abs.txt")"
printf '%-30s %s\n' "wasm in Node $(node --version)" "$(node bench/wasm_decode.mjs build/wasm/web "$serve/list_abs.txt" "$rounds")"

# The browser: a static server on a free port of 127.0.0.1, Chromium headless in a profile of
# its own, its console read from its log until the figure comes.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$serve" >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 50); do python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/list.txt')" 2>/dev/null && break; sleep 0.1; done
setsid chromium --headless --no-sandbox --disable-gpu --no-first-run --user-data-dir="$serve/profile" \
    --enable-logging=stderr --v=0 "http://127.0.0.1:$port/wasm_decode.html?rounds=$rounds" \
    >"$serve/chromium.log" 2>&1 &
browser_pid=$!
for _ in $(seq 600); do grep -q 'wasm-bench:' "$serve/chromium.log" && break; sleep 0.5; done
figure=$(grep -o 'wasm-bench: [^"]*' "$serve/chromium.log" | head -1 | sed 's/wasm-bench: //')
printf '%-30s %s\n' "wasm in $(chromium --version 2>/dev/null | cut -d' ' -f1-2)" "${figure:-no figure (see $serve/chromium.log)}"

for f in elg.wasm elg.js; do
    printf '%-30s %s bytes, %s gzip'"'"'d\n' "$f" "$(stat -c %s "build/wasm/web/$f")" \
        "$(gzip -9c "build/wasm/web/$f" | wc -c)"
done
