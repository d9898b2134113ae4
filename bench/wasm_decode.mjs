// The JavaScript module's decode() in Node over a list of ELG files, as bench/decode_files
// does natively (bench/wasm_run.sh runs both).
//   node bench/wasm_decode.mjs WEB_DIR LIST [ROUNDS]
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { measure } from './wasm_measure.js';

const [webDir, list, rounds = '3'] = process.argv.slice(2);
const elg = await import(pathToFileURL(join(webDir, 'elg.js')).href);
await elg.init();
const files = readFileSync(list, 'utf8').split('\n').filter(Boolean).map((p) => readFileSync(p));
console.log(measure(elg, files, Number(rounds)));
