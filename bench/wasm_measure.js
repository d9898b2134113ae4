// The module's decode() over ELG files in memory, one thread, RGBA top-down: the megapixels a
// second of the best of `rounds` passes, each way of handing out the pixels measured in every
// round, one after the other, so that a busy machine weighs on them alike. Shared by
// bench/wasm_decode.mjs (Node) and bench/wasm_decode.html.
export function measure(elg, files, rounds) {
    const sizes = [];
    for (const file of files) {
        try {
            const info = elg.readInfo(file);
            sizes.push(info.width * info.height * 4);
        } catch {
            sizes.push(-1); // a file the header refuses counts for nothing, as natively
        }
    }
    const megapixels = sizes.reduce((n, s) => n + Math.max(s, 0), 0) / 4e6;
    const scratch = new Uint8ClampedArray(Math.max(0, ...sizes));
    const pass = (decodeOne) => () => {
        for (let i = 0; i < files.length; i++) {
            try {
                decodeOne(files[i], sizes[i]);
            } catch {
                // as above
            }
        }
    };
    const ways = {
        'new array': pass((file) => elg.decode(file)),
        // A caller that sizes each image first, as readInfo allows, and lends one buffer.
        'into out': pass((file, size) => elg.decode(file, { out: new Uint8ClampedArray(scratch.buffer, 0, size) })),
    };
    const best = Object.fromEntries(Object.keys(ways).map((k) => [k, Infinity]));
    for (let round = 0; round < rounds; round++) {
        for (const [name, run] of Object.entries(ways)) {
            const start = performance.now();
            run();
            best[name] = Math.min(best[name], (performance.now() - start) / 1000);
        }
    }
    const figures = Object.entries(best).map(([name, s]) => `${name} ${(megapixels / s).toFixed(1)} MP/s (${(s * 1000).toFixed(0)} ms)`);
    return `${files.length} files, ${megapixels.toFixed(1)} MP: ${figures.join(', ')}`;
}
