// The module's decode() over ELG files in memory, one thread, RGBA top-down: the megapixels a
// second of the best of `rounds` passes. Shared by bench/wasm_decode.mjs (Node) and
// bench/wasm_decode.html (the browser).
export function measure(elg, files, rounds) {
    let best = Infinity, megapixels = 0;
    for (let round = 0; round < rounds; round++) {
        megapixels = 0;
        const start = performance.now();
        for (const file of files) {
            try {
                const d = elg.decode(file);
                megapixels += (d.width * d.height) / 1e6;
            } catch {
                // a file the header refuses counts for nothing, as natively
            }
        }
        best = Math.min(best, (performance.now() - start) / 1000);
    }
    return `${files.length} files, ${megapixels.toFixed(1)} MP, ${(megapixels / best).toFixed(1)} MP/s`;
}
