// The page's folder-to-ZIP of PNG files, two builds of the page side by side (say, main's and
// yours), in Debian's headless Chromium (playwright-core, as the browser tests drive it), beside
// `elgtool decode -q --to png -j N` on the same trees; their runs alternate, so that a shared
// machine's load falls on all alike. Then the last ZIP of the second page is unpacked and
// `elgtool compare` checks its PNG files against the tree. Not a test: it asserts nothing.
// Never run in CI.
//   node bench/page_zip.mjs BEFORE_WEB AFTER_WEB ELGTOOL ROUNDS TREE...
// BEFORE_WEB and AFTER_WEB are staged pages (build/default/web); the outputs go below
// $OUT (default /dev/shm/page-zip) and are removed at the end. WORKERS=1,2,4,8 gives both pages
// those numbers of workers in turn (?workers=N), each a row; by default one a core.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, rmSync } from 'node:fs';
import { availableParallelism, loadavg } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { launch, serve } from '../tests/browser/harness.mjs';

const [beforeArg, afterArg, elgtool, roundsArg, ...trees] = process.argv.slice(2);
if (!beforeArg || !afterArg || !elgtool || !trees.length) {
    console.error('usage: node bench/page_zip.mjs BEFORE_WEB AFTER_WEB ELGTOOL ROUNDS TREE...');
    process.exit(2);
}
const rounds = Math.max(1, Number(roundsArg) || 5);
const out = resolve(process.env.OUT ?? '/dev/shm/page-zip');
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const load = () => loadavg().map((v) => v.toFixed(2)).join(', ');

function elgtoolRun(tree, jobs) {
    const target = join(out, 'elgtool');
    rmSync(target, { recursive: true, force: true });
    const start = process.hrtime.bigint();
    spawnSync(elgtool, ['decode', '-q', '--to', 'png', '-j', String(jobs), '-o', `${target}/`, tree], { stdio: 'ignore' });
    return Number(process.hrtime.bigint() - start) / 1e6;
}

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
const servers = [await serve(resolve(beforeArg)), await serve(resolve(afterArg))];
const browser = await launch();
const rows = [];
try {
    const counts = process.env.WORKERS ? process.env.WORKERS.split(',').map(Number) : [0];
    for (const treeArg of trees) for (const count of counts) {
        const tree = resolve(treeArg);
        const pages = [];
        for (const server of servers) {
            const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 900 } });
            const page = await context.newPage();
            await page.goto(`${server.origin}/index.html${count ? `?workers=${count}` : ''}`);
            await page.waitForFunction(() => document.body.dataset.ready === 'true');
            await page.setInputFiles('#pick-folder', tree);
            await page.evaluate(() => elgPage.whenIdle());
            pages.push({ context, page, ms: [], stats: null });
        }
        const jobs = availableParallelism();
        const elgtoolMs = [];
        const loads = [load()];
        for (let r = 0; r < rounds; r++) {
            for (const p of r % 2 ? [...pages].reverse() : pages) {
                const [download] = await Promise.all([p.page.waitForEvent('download', { timeout: 900_000 }), p.page.click('#save-zip')]);
                if (r === rounds - 1 && p === pages[1]) await download.saveAs(join(out, 'after.zip'));
                else await download.delete();
                p.stats = await p.page.evaluate(() => elgPage.zipStats().at(-1));
                p.ms.push(p.stats.seconds * 1000);
            }
            elgtoolMs.push(elgtoolRun(tree, jobs));
        }
        loads.push(load());
        const cores = await pages[1].page.evaluate(() => navigator.hardwareConcurrency);
        // The ZIP's PNG files against the tree, pixel for pixel.
        const unpacked = join(out, 'after');
        rmSync(unpacked, { recursive: true, force: true });
        execFileSync('unzip', ['-q', join(out, 'after.zip'), '-d', unpacked]);
        const compared = spawnSync(elgtool, ['compare', '-q', join(unpacked, basename(tree)), tree], { encoding: 'utf8' });
        const same = compared.status === 0 ? 'the same pixels' : `differ (status ${compared.status}): ${compared.stdout}${compared.stderr}`.trim();
        const [before, after] = pages.map((p) => median(p.ms));
        const e = median(elgtoolMs);
        rows.push({ tree: treeArg, files: pages[1].stats.files, mp: pages[1].stats.pixels / 1e6, before, after, e, jobs, workers: pages.map((p) => p.stats.workers), cores, loads, same, bytes: pages.map((p) => p.stats.bytes) });
        for (const p of pages) await p.context.close();
    }
} finally {
    await browser.close();
    for (const s of servers) await s.close();
    rmSync(out, { recursive: true, force: true });
}

console.log(`Medians of ${rounds} alternating runs; the page's time is its own, from the click to the ZIP (as a Blob)\n`);
console.log('| tree | files | MP | before: page ms | after: page ms | elgtool -j N ms | before / elgtool | after / elgtool | workers (before, after) | Chromium\'s cores | ZIP MB (before, after) | load (1, 5, 15 min) at start; at end | ZIP\'s PNG against the tree (elgtool compare) |');
console.log('|---|---|---|---|---|---|---|---|---|---|---|---|---|');
for (const r of rows) {
    console.log(
        `| ${r.tree} | ${r.files} | ${r.mp.toFixed(1)} | ${r.before.toFixed(0)} | ${r.after.toFixed(0)} | ${r.e.toFixed(0)} (-j ${r.jobs}) | ` +
            `${(r.e / r.before).toFixed(3)} x | ${(r.e / r.after).toFixed(3)} x | ${r.workers.join(', ')} | ${r.cores} | ` +
            `${r.bytes.map((b) => (b / 1e6).toFixed(1)).join(', ')} | ${r.loads.join('; ')} | ${r.same} |`,
    );
}
