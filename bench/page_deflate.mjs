// The PNG deflates the page can use, measured in Debian's headless Chromium (playwright-core,
// as the browser tests drive it): per image size, one worker, the time of toPNG (filter and
// deflate) with each; then a whole tree on 1 to all of the cores, to see how each scales.
// Not a test: it asserts nothing. Never run in CI.
//   node bench/page_deflate.mjs WEB_FOLDER TREE [WAYS] [WORKERS]
// WEB_FOLDER: the staged page (build/default/web); WAYS: a comma list of stream (the platform's
// CompressionStream), wasm (the module's), fflate0, fflate1, fflate3, fflate6 (default: stream,
// wasm); WORKERS: a comma list (default 1,2,4,8 and navigator.hardwareConcurrency). The fflate
// ways need FFLATE=path/to/fflate/esm/browser.js (npm install fflate, anywhere).
import { readFileSync, readdirSync, mkdtempSync, rmSync, symlinkSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, serve } from '../tests/browser/harness.mjs';

const [webArg, treeArg, waysArg, workersArg] = process.argv.slice(2);
if (!webArg || !treeArg) {
    console.error('usage: node bench/page_deflate.mjs WEB_FOLDER TREE [WAYS] [WORKERS]');
    process.exit(2);
}
const ways = (waysArg ?? 'stream,wasm').split(',');

function* walk(dir) {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
        const path = join(dir, entry.name);
        if (entry.isDirectory()) yield* walk(path);
        else if (entry.name.endsWith('.elg')) yield path;
    }
}
const pixelsOf = (bytes) => {
    // Short header: width and height at 4 and 6; long forms: at 9 and 11 (form 1) or 5 and 7 (form 2).
    const le = (at) => bytes[at] | (bytes[at + 1] << 8);
    return bytes[3] === 1 ? le(9) * le(11) : bytes[3] === 2 ? le(5) * le(7) : le(4) * le(6);
};
const files = [...walk(resolve(treeArg))].map((path) => {
    const bytes = readFileSync(path);
    return { path, bytes, pixels: pixelsOf(bytes) };
});
files.sort((a, b) => b.pixels - a.pixels);

const root = mkdtempSync(join(tmpdir(), 'page-deflate-'));
symlinkSync(resolve(webArg), join(root, 'web'));
symlinkSync(fileURLToPath(new URL('.', import.meta.url)), join(root, 'bench'));
symlinkSync(resolve(treeArg), join(root, 'tree'));
if (process.env.FFLATE) symlinkSync(resolve(process.env.FFLATE), join(root, 'fflate.js'));
const urlOf = (f) => '/tree/' + f.path.slice(resolve(treeArg).length + 1).split('/').map(encodeURIComponent).join('/');
const server = await serve(root);
const browser = await launch();
try {
    const page = await browser.newPage();
    page.on('console', (m) => console.error('page:', m.text()));
    page.on('crash', () => console.error('the page crashed'));
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.goto(`${server.origin}/web/package.json`);
    const cores = await page.evaluate(() => navigator.hardwareConcurrency);
    // The workers, each given its share of the files (it fetches them); `run` times one way on all.
    const setUp = (shares) =>
        page.evaluate(async (shares) => {
            const wasm = await WebAssembly.compile(await (await fetch('/web/elg.wasm')).arrayBuffer());
            globalThis.benchWorkers?.forEach((w) => w.terminate());
            globalThis.benchWorkers = await Promise.all(
                shares.map(
                    (share) =>
                        new Promise((ok) => {
                            const w = new Worker('/bench/page_deflate_worker.js', { type: 'module' });
                            w.onmessage = () => ok(w);
                            w.onerror = (e) => console.log('worker failed:', e.message);
                            w.postMessage({ wasm, files: share });
                        }),
                ),
            );
        }, shares.map((s) => s.map(urlOf)));
    const run = (way, rounds) =>
        page.evaluate(
            async ([way, rounds]) => {
                const t = performance.now();
                const outs = await Promise.all(
                    globalThis.benchWorkers.map(
                        (w) =>
                            new Promise((ok) => {
                                w.onmessage = ({ data }) => ok(data.out);
                                w.postMessage({ way, rounds });
                            }),
                    ),
                );
                return { wall: performance.now() - t, out: outs.flat() };
            },
            [way, rounds],
        );

    // Per size: up to 24 images of each class, on one worker, best of 3 rounds each.
    const classes = [[0, 4096], [4096, 16384], [16384, 65536], [65536, 262144], [262144, 1 << 20], [1 << 20, 1 << 22], [1 << 22, Infinity]];
    console.log(`Per image size, one worker (best of 3 each); ms an image and MB/s of RGBA, bytes against the stream's\n`);
    console.log(`| pixels | images | ${ways.map((w) => `${w} ms | MB/s | bytes`).join(' | ')} |`);
    console.log(`|---|---|${ways.map(() => '---|---|---').join('|')}|`);
    for (const [low, high] of classes) {
        const inClass = files.filter((f) => f.pixels >= low && f.pixels < high);
        if (!inClass.length) continue;
        const step = Math.max(1, Math.floor(inClass.length / 24));
        const chosen = inClass.filter((_, i) => i % step === 0).slice(0, 24);
        await setUp([chosen]);
        const cells = [];
        let streamBytes = 0;
        for (const way of ways) {
            const { out } = await run(way, 3);
            const ms = out.reduce((n, o) => n + o.ms, 0);
            const px = out.reduce((n, o) => n + o.pixels, 0);
            const bytes = out.reduce((n, o) => n + o.bytes, 0);
            if (way === 'stream') streamBytes = bytes;
            cells.push(`${(ms / out.length).toFixed(2)} | ${((px * 4) / 1e3 / ms).toFixed(0)} | ${streamBytes ? (bytes / streamBytes).toFixed(3) : bytes}`);
        }
        const label = high === Infinity ? `${low >> 20} Mi+` : `${low < 1024 ? low : low >> 10 < 1024 ? `${low >> 10} Ki` : `${low >> 20} Mi`}-${high >> 10 < 1024 ? `${high >> 10} Ki` : `${high >> 20} Mi`}`;
        console.log(`| ${label} | ${chosen.length} | ${cells.join(' | ')} |`);
    }

    // The whole tree on W workers, largest images first, dealt round to the least loaded.
    const counts = (workersArg ?? `1,2,4,8,${cores}`).split(',').map(Number);
    const total = files.reduce((n, f) => n + f.pixels, 0);
    console.log(`\nThe whole tree (${files.length} images, ${(total / 1e6).toFixed(1)} MP), toPNG of every image, wall ms (best of 2) on W workers (Chromium reports ${cores} cores)\n`);
    console.log(`| workers | ${ways.join(' | ')} |\n|---|${ways.map(() => '---').join('|')}|`);
    for (const w of counts) {
        const shares = Array.from({ length: w }, () => []);
        const load = new Array(w).fill(0);
        for (const f of files) {
            const k = load.indexOf(Math.min(...load));
            shares[k].push(f);
            load[k] += f.pixels + 2000; // a small image costs more than its pixels
        }
        await setUp(shares);
        const cells = [];
        for (const way of ways) {
            let best = Infinity;
            for (let r = 0; r < 2; r++) best = Math.min(best, (await run(way, 1)).wall);
            cells.push(best.toFixed(0));
        }
        console.log(`| ${w} | ${cells.join(' | ')} |`);
    }
} finally {
    await browser.close();
    await server.close();
    rmSync(root, { recursive: true, force: true });
}
