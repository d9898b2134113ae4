// How fast the page turns a folder of ELG files into a ZIP of PNG files, with a worker per
// core, beside `elgtool decode --to png -j N` on the same folder and machine; and where the
// page's time goes. Not a test: it asserts nothing.
//   node zip_bench.mjs WEB_FOLDER ELGTOOL FOLDER [WORK_FOLDER]
// FOLDER may come from make_sprites.mjs (node make_sprites.mjs WEB_FOLDER FOLDER 14000); W=N in
// the environment gives the page N workers (?workers=N) in place of one a core.
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, statSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { join, resolve } from 'node:path';
import { launch, serve } from './harness.mjs';

const [webArg, elgtool, folderArg, workArg] = process.argv.slice(2);
if (!webArg || !elgtool || !folderArg) {
    console.error('usage: node zip_bench.mjs WEB_FOLDER ELGTOOL FOLDER [WORK_FOLDER]');
    process.exit(2);
}
const web = resolve(webArg);
const folder = resolve(folderArg);
const work = resolve(workArg ?? 'zip-bench');
rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });

const seconds = (start) => Number(process.hrtime.bigint() - start) / 1e9;

function elgtoolRun(threads) {
    const target = join(work, `elgtool-j${threads}`);
    const start = process.hrtime.bigint();
    try {
        execFileSync(elgtool, ['decode', '--to', 'png', '-q', '-j', String(threads), '-o', `${target}/`, folder], { stdio: 'ignore' });
    } catch {
        // files it refuses are counted by the page; the time is what matters here
    }
    return seconds(start);
}

const server = await serve(web);
const browser = await launch();
let page;
try {
    const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 900 } });
    page = await context.newPage();
    await page.goto(`${server.origin}/index.html${process.env.W ? `?workers=${process.env.W}` : ""}`);
    await page.waitForFunction(() => document.body.dataset.ready === 'true');
    // The longest stretch the page's own thread was busy: how responsive it stays.
    await page.evaluate(() => {
        globalThis.longest = 0;
        new PerformanceObserver((list) => {
            for (const e of list.getEntries()) globalThis.longest = Math.max(globalThis.longest, e.duration);
        }).observe({ type: 'longtask', buffered: true });
    });
    let start = process.hrtime.bigint();
    await page.setInputFiles('#pick-folder', folder);
    const given = seconds(start);
    start = process.hrtime.bigint();
    await page.evaluate(() => elgPage.whenIdle());
    const gallery = seconds(start);
    console.error(`gallery: ${gallery.toFixed(2)} s`);
    const workers = await page.evaluate(() => navigator.hardwareConcurrency);
    const longest = await page.evaluate(() => globalThis.longest);

    start = process.hrtime.bigint();
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 900_000 }), page.click('#save-zip')]);
    const zipPath = join(work, 'page.zip');
    await download.saveAs(zipPath);
    const total = seconds(start);
    const stats = await page.evaluate(() => elgPage.zipStats().at(-1));
    const mp = stats.pixels / 1e6;

    const threads = availableParallelism();
    const tAll = elgtoolRun(threads);
    const tOne = elgtoolRun(1);
    const t = stats.times;
    const perWorker = (ms) => (ms / 1000 / stats.workers).toFixed(2);
    const rows = [
        ['page, ZIP of PNG', stats.workers, stats.seconds, stats.files],
        [`elgtool decode --to png -j ${threads}`, threads, tAll, null],
        ['elgtool decode --to png -j 1', 1, tOne, null],
    ];
    console.log(`${stats.files} images, ${mp.toFixed(1)} MP, ${stats.failed} failed, ${stats.skipped} without pixels`);
    console.log('| run | threads | seconds | MP/s |\n|---|---|---|---|');
    for (const [name, n, s] of rows) console.log(`| ${name} | ${n} | ${s.toFixed(2)} | ${(mp / s).toFixed(1)} |`);
    console.log(`\npage / elgtool -j ${threads}: ${(tAll / stats.seconds).toFixed(2)} x`);
    console.log(`ZIP ${(stats.bytes / 1e6).toFixed(1)} MB; with the download to disk ${total.toFixed(2)} s`);
    console.log('\nWhere the page\'s time goes (worker seconds, summed over the workers and divided by their number):');
    console.log('| part | seconds |\n|---|---|');
    console.log(`| decode (wasm) | ${perWorker(t.decode)} |`);
    console.log(`| PNG: filter and deflate (the module's wasm) | ${perWorker(t.png)} |`);
    console.log(`| CRC-32 of the PNG | ${perWorker(t.crc)} |`);
    console.log(`| the rest of each batch's round trip: file reads (none for files the gallery kept), messages, queueing | ${perWorker(t.transfer)} |`);
    console.log(`| ZIP entries added, in order as they come (page thread) | ${(t.zip / 1000).toFixed(2)} |`);
    console.log(`| the ZIP made a Blob (page thread) | ${(t.finish / 1000).toFixed(2)} |`);
    console.log(`\nGallery: the ${stats.files + stats.failed + stats.skipped} files given in ${given.toFixed(2)} s, every one decoded with its thumbnail in ${gallery.toFixed(2)} s; the page's thread busy ${longest.toFixed(0)} ms at most at a stretch`);
    console.log(`(${workers} workers; the ZIP is ${statSync(zipPath).size} bytes)`);
} finally {
    await browser.close();
    await server.close();
}
