// The JavaScript module's decode() over a list of ELG files in memory, one thread, RGBA
// top-down; prints the megapixels a second of the best of ROUNDS passes, as bench/decode_files
// does natively.
//   node bench/wasm_decode.mjs WEB_DIR LIST [ROUNDS]
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [webDir, list, rounds = '3'] = process.argv.slice(2);
const elg = await import(pathToFileURL(join(webDir, 'elg.js')).href);
await elg.init();
const files = readFileSync(list, 'utf8').split('\n').filter(Boolean).map((p) => readFileSync(p));
let best = Infinity, megapixels = 0;
for (let round = 0; round < Number(rounds); round++) {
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
console.log(`${files.length} files, ${megapixels.toFixed(1)} MP, ${(megapixels / best).toFixed(1)} MP/s`);
