// Files out: one PNG, every image as PNG in a ZIP, ELG files in a ZIP. The ZIP of PNG files is
// made by the workers a batch of files at a time (each reads its own files); the entries go
// into the archive in the gallery's order as the batches come back.
import { entryName, zipWriter } from './zip.js';
import { priority } from './pool.js';
import { fileOf, maxPixels, state } from './state.js';
import { baseName, extensionOf, failureText, plural, withExtension } from './words.js';

export function download(blob, name) {
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

export async function savePng(item) {
    const result = await state.pool.run('png', { file: fileOf(item), maxPixels }, { urgency: priority.view });
    download(new Blob([result.png], { type: 'image/png' }), baseName(withExtension(item.path, '.png')));
}

// A name not yet in `used`: `a.png`, then `a (2).png`, ...
function uniqueName(name, used) {
    let candidate = name;
    for (let n = 2; used.has(candidate.toLowerCase()); n++) candidate = withExtension(name, '') + ` (${n})` + extensionOf(name);
    used.add(candidate.toLowerCase());
    return candidate;
}

// The ZIP's name: the one folder that holds everything, if there is one.
function archiveName(paths, fallback) {
    const tops = new Set(paths.map((p) => (p.includes('/') ? p.slice(0, p.indexOf('/')) : '')));
    const [top] = tops;
    return tops.size === 1 && top ? `${top}.zip` : fallback;
}

export const zipStats = [];
// Files a job: enough that the messages and reads cost little beside the work, few enough
// that every worker gets several jobs of a small folder.
const zipBatch = (count, workers) => Math.min(96, Math.max(8, Math.ceil(count / (workers * 6))));
// What a file will cost, in pixels: its header's, where the gallery has read it; else a guess
// from its size (ELG art packs to a byte or two a pixel).
const costOf = (item) => (item.info ? item.info.width * item.info.height : (item.file?.size ?? 0)) + 2048;

// Batches of neighbouring items, each cut where it has enough files or enough pixels for its
// share of the work (a large image goes alone).
function batchesOf(items, workers) {
    const most = zipBatch(items.length, workers);
    const total = items.reduce((n, item) => n + costOf(item), 0);
    const share = Math.max(1, total / (workers * 6));
    const batches = [];
    let start = 0, cost = 0;
    items.forEach((item, i) => {
        const c = costOf(item);
        if (i > start && (i - start >= most || cost + c > share)) {
            batches.push({ start, end: i, cost });
            start = i;
            cost = 0;
        }
        cost += c;
    });
    if (items.length) batches.push({ start, end: items.length, cost });
    return batches;
}

// `progress(task)` is told as files are done; the task is {label, done, total, started}.
export async function saveZip(items, progress) {
    const task = { label: 'converting to PNG', done: 0, total: items.length, started: performance.now() };
    progress(task);
    const started = performance.now();
    const times = { read: 0, decode: 0, png: 0, crc: 0, transfer: 0, zip: 0, finish: 0 };
    const zip = zipWriter();
    const used = new Set();
    const now = new Date();
    let pixels = 0;
    let failed = 0;
    let skipped = 0;
    // Results come back in any order; entries go in in the gallery's order, a batch's pack at
    // once where every name came out as planned.
    // The entries' names, as they will be if every file converts: the workers make the entries
    // with them, and a batch where one comes out otherwise (a file before it failed) is added
    // entry by entry under the names it must have.
    const names = [];
    {
        const planned = new Set();
        for (const item of items) names.push(uniqueName(entryName(withExtension(item.path, '.png')), planned));
    }
    // The costliest batches are sent first, so that the last to finish are small ones: a large
    // image started late would keep every other worker waiting.
    const batches = batchesOf(items, state.pool.size);
    for (const b of [...batches].sort((x, y) => y.cost - x.cost)) {
        const batch = items.slice(b.start, b.end);
        b.batch = batch;
        b.job = state.pool.run('pngs', { files: batch.map(fileOf), names: names.slice(b.start, b.end), date: now.getTime(), maxPixels }).then(
            ({ results, pack, roundTrip }) => {
                task.done += batch.length;
                progress(task);
                // The batch's round trip, less its work, shared among its files.
                const work = results.reduce((n, r) => n + (r.times.read ?? 0) + (r.times.decode ?? 0) + (r.times.png ?? 0) + (r.times.crc ?? 0), 0);
                return { results, pack, wait: (roundTrip - work) / batch.length };
            },
            (error) => {
                task.done += batch.length;
                progress(task);
                return { results: batch.map(() => ({ ok: false, error, times: {} })), pack: null, wait: 0 };
            },
        );
    }
    for (const { batch, job } of batches) {
        const { results, pack, wait } = await job;
        const entries = []; // [name, crc] of each entry in the pack
        let planned = true;
        batch.forEach((item, n) => {
            const r = results[n];
            for (const key of ['read', 'decode', 'png', 'crc']) times[key] += r.times[key] ?? 0;
            times.transfer += wait;
            if (!r.ok) {
                failed++;
                item.error ??= failureText(r.error, maxPixels);
                return;
            }
            if (!r.result.name) {
                skipped++;
                return;
            }
            pixels += r.result.pixels;
            const name = uniqueName(entryName(withExtension(item.path, '.png')), used);
            entries.push([name, r.result.crc]);
            if (name !== r.result.name) planned = false;
        });
        if (!pack) continue;
        const t = performance.now();
        if (planned && zip.fits(pack)) {
            zip.addPacked(pack);
        } else {
            // Entry by entry, under the names they must have: each local header is 30 bytes,
            // its name and extra field, then the data, of the size at byte 18.
            const view = new DataView(pack.bytes.buffer, pack.bytes.byteOffset, pack.bytes.byteLength);
            for (let k = 0, at = 0; k < entries.length; k++) {
                const start = at + 30 + view.getUint16(at + 26, true) + view.getUint16(at + 28, true);
                const end = start + view.getUint32(at + 18, true);
                // Dated now: a File's lastModified costs a round trip to the browser each (0.5 ms).
                await zip.add(entries[k][0], pack.bytes.subarray(start, end), { crc: entries[k][1], date: now });
                at = end;
            }
        }
        times.zip += performance.now() - t;
    }
    const t = performance.now();
    const blob = zip.finish();
    times.finish = performance.now() - t;
    const seconds = (performance.now() - started) / 1000;
    zipStats.push({ files: zip.count, failed, skipped, pixels, seconds, bytes: blob.size, workers: state.pool.size, times });
    download(blob, archiveName(items.map((i) => i.path), 'elg-png.zip'));
    return (
        `Saved ${plural(zip.count, 'PNG file')} in a ZIP` +
        (failed ? `, ${failed} failed` : '') +
        (skipped ? `, ${skipped} without pixels left out` : '') +
        ` (${seconds.toFixed(2)} s)`
    );
}

export async function saveElgZip(done) {
    const zip = zipWriter();
    const used = new Set();
    for (const item of done) await zip.add(uniqueName(entryName(item.outPath), used), item.elg);
    download(zip.finish(), archiveName(done.map((i) => i.outPath), 'elg.zip'));
}
