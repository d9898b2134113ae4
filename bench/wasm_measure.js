// The module's decode() over ELG files in memory, one thread, RGBA top-down: the megapixels a
// second of the best of `rounds` passes, and beside it the time of what every decode() pays on
// top of the wasm's work, handing out its pixels (a new Uint8ClampedArray of each image's size,
// copied from a buffer). Shared by bench/wasm_decode.mjs (Node) and bench/wasm_decode.html.
export function measure(elg, files, rounds) {
    const best = (pass) => {
        let seconds = Infinity;
        for (let round = 0; round < rounds; round++) {
            const start = performance.now();
            pass();
            seconds = Math.min(seconds, (performance.now() - start) / 1000);
        }
        return seconds;
    };
    const sizes = [];
    for (const file of files) {
        try {
            const info = elg.readInfo(file);
            sizes.push(info.width * info.height * 4);
        } catch {
            // a file the header refuses counts for nothing, as natively
        }
    }
    const megapixels = sizes.reduce((n, s) => n + s, 0) / 4e6;
    const decode = best(() => {
        for (const file of files) {
            try {
                elg.decode(file);
            } catch {
                // as above
            }
        }
    });
    const scratch = new Uint8ClampedArray(Math.max(0, ...sizes));
    const handOut = best(() => {
        for (const size of sizes) new Uint8ClampedArray(scratch.buffer, 0, size).slice();
    });
    return `${files.length} files, ${megapixels.toFixed(1)} MP, ${(megapixels / decode).toFixed(1)} MP/s ` +
        `(${(decode * 1000).toFixed(0)} ms, of which handing out the pixels ${(handOut * 1000).toFixed(0)} ms)`;
}
