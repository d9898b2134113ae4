// The page: ELG files and folders in, a gallery, a full view, PNG and ZIP out, PNG back to ELG.
// Everything is decoded by the module in workers (one per core); the page only moves bytes and
// draws. Nothing is sent anywhere.
import { zipWriter, entryName } from './zip.js';

// The single-file build hands over its wasm bytes and its worker (a classic script) here.
const assets = globalThis.elgPageAssets ?? {};
const workerCount = Math.min(Math.max(navigator.hardwareConcurrency || 4, 1), 32);
// Images above this many pixels (256 MiB of RGBA) are refused before anything is allocated.
const maxPixels = 2 ** 26;
// The pixels being decoded at once, all workers together; a larger image runs alone.
const pixelBudget = 2 ** 26;
const thumbSize = 160;

const $ = (id) => document.getElementById(id);

// ------------------------------------------------------------------------------------------
// Workers: a pool that runs one job at a time on each, most urgent first. A job about to
// decode a large image asks for room first, and waits while the others hold the budget.

const priority = { view: 0, visible: 1, background: 2 };

function workerPool(module) {
    const idle = [];
    // First in, first out, taken from `head` on (shift() is slow on long arrays).
    const queues = [0, 1, 2].map(() => ({ jobs: [], head: 0 }));
    const running = new Map();
    const waiting = []; // jobs asking for room, first come first served
    let nextId = 1;
    let queued = 0;
    let reserved = 0;
    let idleWaiters = [];
    const workerURL = assets.workerURL ?? new URL('./worker.js', import.meta.url);

    function start() {
        const worker = new Worker(workerURL, { type: assets.workerType ?? 'module' });
        worker.onmessage = ({ data }) => (data.reserve ? ask(data.id, data.reserve) : finish(worker, data));
        worker.onerror = (e) => {
            e.preventDefault();
            const job = [...running.values()].find((j) => j.worker === worker);
            if (job) finish(worker, { id: job.id, ok: false, error: { message: e.message } });
        };
        return worker;
    }

    function ask(id, pixels) {
        const job = running.get(id);
        if (!job) return;
        job.asked = pixels;
        waiting.push(job);
        grant();
    }

    function grant() {
        while (waiting.length && (reserved === 0 || reserved + waiting[0].asked <= pixelBudget)) {
            const job = waiting.shift();
            job.reserved = job.asked;
            reserved += job.reserved;
            job.worker.postMessage({ grant: job.id });
        }
    }

    function finish(worker, data) {
        const job = running.get(data.id);
        if (!job) return;
        running.delete(data.id);
        reserved -= job.reserved ?? 0;
        job.roundTrip = performance.now() - job.sent;
        idle.push(worker);
        if (data.ok) job.resolve({ ...data.result, times: data.times, roundTrip: job.roundTrip });
        else job.reject(Object.assign(new Error(data.error.message), data.error));
        grant();
        pump();
    }

    function nextJob() {
        for (const queue of queues) {
            while (queue.head < queue.jobs.length) {
                const job = queue.jobs[queue.head++];
                if (queue.head > 4096 && queue.head * 2 > queue.jobs.length) {
                    queue.jobs = queue.jobs.slice(queue.head);
                    queue.head = 0;
                }
                if (job.queued !== queue) continue; // moved to a more urgent queue
                queued--;
                return job;
            }
        }
        return null;
    }

    // Files go as their bytes, read here and transferred: handing a worker the File itself costs
    // the page's thread a round trip to the browser for each one (measured: 2 ms a file).
    async function send(job) {
        const message = { id: job.id, op: job.op, ...job.message };
        const transfer = [];
        try {
            for (const key of ['file', 'like']) {
                if (message[key] instanceof Blob) {
                    message[key] = await message[key].arrayBuffer();
                    transfer.push(message[key]);
                }
            }
            if (message.files) {
                message.files = await Promise.all(message.files.map((f) => f.arrayBuffer()));
                transfer.push(...message.files);
            }
        } catch (e) {
            finish(job.worker, { id: job.id, ok: false, error: { message: `could not read the file (${e.message})` } });
            return;
        }
        job.worker.postMessage(message, transfer);
    }

    function pump() {
        while (idle.length) {
            const job = nextJob();
            if (!job) break;
            job.queued = null;
            if (job.wanted && !job.wanted()) {
                job.reject(Object.assign(new Error('no longer wanted'), { cancelled: true }));
                continue;
            }
            const worker = idle.pop();
            job.worker = worker;
            job.sent = performance.now();
            running.set(job.id, job);
            send(job);
        }
        if (!running.size && !queued) {
            for (const resolve of idleWaiters) resolve();
            idleWaiters = [];
        }
    }

    // `message` holds the job's fields; `wanted()`, asked when a worker is free, lets a job that
    // nobody waits for any more be dropped unrun.
    function run(op, message, { urgency = priority.visible, wanted } = {}) {
        let job;
        const promise = new Promise((resolve, reject) => {
            job = { id: nextId++, op, message, wanted, resolve, reject, urgency };
        });
        job.queued = queues[urgency];
        queues[urgency].jobs.push(job);
        queued++;
        pump();
        promise.job = job;
        return promise;
    }

    // Moves a queued job up to `urgency`.
    function hurry(promise, urgency) {
        const job = promise?.job;
        if (!job || !job.queued || job.urgency <= urgency) return;
        job.urgency = urgency;
        job.queued = queues[urgency];
        queues[urgency].jobs.push(job);
        pump();
    }

    function whenIdle() {
        return new Promise((resolve) => {
            idleWaiters.push(resolve);
            pump();
        });
    }

    const workers = Array.from({ length: workerCount }, start);
    const ready = Promise.all(
        workers.map(
            (worker) =>
                new Promise((resolve, reject) => {
                    const job = { id: nextId++, resolve: () => resolve(worker), reject, worker };
                    job.sent = performance.now();
                    running.set(job.id, job);
                    worker.postMessage({ id: job.id, op: 'init', wasm: module });
                }),
        ),
    );
    return { ready, run, hurry, whenIdle, size: workerCount };
}

// ------------------------------------------------------------------------------------------
// What the page holds: one item per ELG file (with its tile) and one per PNG file to encode.

const elgItems = [];
const pngItems = [];
let ignoredFiles = 0;
let pool;

function extensionOf(path) {
    const name = path.slice(path.lastIndexOf('/') + 1);
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(dot).toLowerCase() : '';
}

// The path with its extension replaced: `art/hero.ELG` gives `art/hero.png`.
function withExtension(path, extension) {
    const slash = path.lastIndexOf('/');
    const dot = path.lastIndexOf('.');
    return (dot > slash + 1 ? path.slice(0, dot) : path) + extension;
}

function folderOf(path) {
    const slash = path.lastIndexOf('/');
    return slash < 0 ? '' : path.slice(0, slash);
}

function stemOf(path) {
    return withExtension(path, '').toLowerCase();
}

function baseName(path) {
    return path.slice(path.lastIndexOf('/') + 1);
}

const planeEnds = {
    full: 'filled',
    terminator: 'terminator',
    'end-of-data': 'ran out',
    damaged: 'damaged',
};

// How a plane's stream ended, in the words of `elgtool info`.
function planeEndText(plane, total) {
    if (plane.stop === 'full') return 'filled';
    return `${planeEnds[plane.stop] ?? plane.stop} at byte ${plane.stopOffset} after ${plane.decoded} of ${total} pixels`;
}

// A stream that ran out or met a damaged code: what no code reached is transparent black.
function isFault(plane) {
    return plane?.stop === 'end-of-data' || plane?.stop === 'damaged';
}

// The header form as elgtool names it.
const formName = (form) => (form === 0 ? 'short' : String(form));

// " (7: 5 bytes, 9: 2 of 6 bytes)" after the count, as elgtool says it; nothing for no chunks.
function chunkListText(chunks = []) {
    if (chunks.length === 0) return '';
    const one = (c) => `${c.id}: ${c.bodySize}${c.cut ? ` of ${c.length - 4}` : ''} bytes`;
    return ` (${chunks.map(one).join(', ')})`;
}

// The line `elgtool info` prints for the file.
function infoLine(item) {
    const i = item.info;
    const total = i.width * i.height;
    let line =
        `${item.path}: form ${formName(i.form)}, ${i.width} x ${i.height}, ${i.depth}-bit, ` +
        `aux1 ${i.aux1}, aux2 ${i.aux2}, ${i.chunkCount} chunks${chunkListText(i.chunks)}, ` +
        `payload ${i.payloadSize} bytes, ` +
        `colour ${planeEndText(item.report.color, total)}`;
    if (i.depth === 32) line += `, alpha ${planeEndText(item.report.alpha, total)}`;
    return line;
}

function faults(item) {
    if (!item.report) return [];
    const total = item.info.width * item.info.height;
    const planes = [['colour', item.report.color]];
    if (item.info.depth === 32) planes.push(['alpha', item.report.alpha]);
    return planes
        .filter(([, plane]) => isFault(plane))
        .map(([name, plane]) => `${name} plane ${planeEndText(plane, total)}`);
}

// Why a file cannot be shown, as elgtool says it, with the numbers the header gave.
function failureText(error, size) {
    const text = String(error?.message ?? error);
    const i = error?.info;
    if (/unsupported type\/depth/.test(text))
        return i?.typeDepth !== undefined
            ? `not an ELG image, or one of a kind this page cannot read: unsupported type/depth ${i.typeDepth}`
            : `not an ELG image: ${text}`;
    if (/unsupported depth/.test(text) && i?.depth !== undefined)
        return `unsupported depth ${i.depth} (only 24 and 32 are)`;
    if (/truncated header/.test(text)) return `truncated header: the file has ${size} bytes`;
    if (/too large/.test(text) && i?.width !== undefined)
        return `image too large (${i.width}x${i.height}, more than ${maxPixels} pixels)`;
    return text;
}

function formatBytes(n) {
    if (n < 1024) return `${n} bytes`;
    if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KiB`;
    return `${(n / 1024 / 1024).toFixed(1)} MiB`;
}

// ------------------------------------------------------------------------------------------
// The gallery: rows of tiles under a heading for each folder, of fixed heights, so that only the
// rows near the screen are in the document, whatever the number of files.

const gallery = $('gallery');
const tileWidth = 168;
const tileGap = 11;
const rowHeight = 224;
const headingHeight = 36;
const margin = 900; // pixels above and below the screen that are drawn too
const keptThumbnails = 3000;
const thumbnails = new Map(); // item -> thumbnail, least recently drawn first
const grid = { rows: [], columns: 1, shown: new Map() };

// Rows from the items in order: a heading where the folder changes, then tiles.
function layOut() {
    const columns = Math.max(1, Math.floor((gallery.clientWidth + tileGap) / (tileWidth + tileGap)));
    const rows = [];
    let top = 0;
    let folder = null;
    let row = null;
    for (const item of elgItems) {
        const here = folderOf(item.path);
        if (here !== folder) {
            folder = here;
            rows.push({ heading: here ? `${here}/` : '(files)', top, height: headingHeight });
            top += headingHeight;
            row = null;
        }
        if (!row || row.items.length === columns) {
            row = { items: [], top, height: rowHeight };
            rows.push(row);
            top += rowHeight;
        }
        row.items.push(item);
        item.row = row;
    }
    for (const element of grid.shown.values()) element.remove();
    for (const item of elgItems) item.tile = null;
    grid.shown.clear();
    Object.assign(grid, { rows, columns });
    gallery.style.height = `${top}px`;
    render();
}

let renderFrame = 0;
function renderSoon() {
    renderFrame ||= requestAnimationFrame(() => {
        renderFrame = 0;
        render();
    });
}

// Puts in the rows near the screen and takes out the others.
function render() {
    const top = gallery.getBoundingClientRect().top;
    const from = -top - margin;
    const to = -top + window.innerHeight + margin;
    const rows = grid.rows;
    // The first row that ends below `from`.
    let lo = 0;
    let hi = rows.length;
    while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (rows[mid].top + rows[mid].height <= from) lo = mid + 1;
        else hi = mid;
    }
    const wanted = new Set();
    for (let i = lo; i < rows.length && rows[i].top < to; i++) wanted.add(rows[i]);
    for (const [row, element] of grid.shown) {
        if (wanted.has(row)) continue;
        element.remove();
        grid.shown.delete(row);
        for (const item of row.items ?? []) item.tile = null;
    }
    for (const row of wanted) if (!grid.shown.has(row)) grid.shown.set(row, makeRow(row));
}

function makeRow(row) {
    const element = document.createElement('div');
    element.className = 'row';
    element.style.top = `${row.top}px`;
    if (row.heading) {
        element.classList.add('folder');
        element.textContent = row.heading;
    } else {
        for (const item of row.items) element.append(makeTile(item));
    }
    gallery.append(element);
    return element;
}

function makeTile(item) {
    const tile = document.createElement('figure');
    tile.className = 'tile';
    tile.tabIndex = 0;
    tile.dataset.path = item.path;
    tile.innerHTML =
        '<div class="frame"><canvas class="checker" width="0" height="0"></canvas></div>' +
        '<figcaption><div class="name"></div><div class="meta"></div><div class="flag"></div></figcaption>';
    tile.querySelector('.name').textContent = baseName(item.path);
    tile.addEventListener('click', () => openViewer(item));
    tile.addEventListener('keydown', (e) => {
        if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            openViewer(item);
        }
    });
    item.tile = tile;
    showTileState(item);
    const thumb = thumbnails.get(item);
    if (thumb) drawThumbnail(item, thumb);
    else wantThumbnail(item);
    return tile;
}

function showTileState(item) {
    const tile = item.tile;
    if (!tile) return;
    tile.classList.toggle('failed', !!item.error);
    tile.dataset.state = item.error ? 'failed' : item.report ? 'decoded' : 'waiting';
    const meta = tile.querySelector('.meta');
    const flag = tile.querySelector('.flag');
    if (item.error) {
        meta.textContent = formatBytes(item.file.size);
        flag.className = 'error';
        flag.textContent = item.error;
        return;
    }
    meta.textContent = item.info
        ? `${item.info.width} × ${item.info.height}, ${item.info.depth}-bit, ${formatBytes(item.file.size)}`
        : formatBytes(item.file.size);
    const found = faults(item);
    flag.className = 'flag';
    flag.textContent = found.length ? `⚠ ${found.join('; ')}` : '';
    tile.title = item.report ? infoLine(item) : item.path;
}

// Keeps the thumbnail (the most recent few thousand), and draws it where the tile is shown.
function drawThumbnail(item, thumb) {
    thumbnails.delete(item);
    thumbnails.set(item, thumb);
    if (thumbnails.size > keptThumbnails) thumbnails.delete(thumbnails.keys().next().value);
    if (!item.tile) return;
    const canvas = item.tile.querySelector('canvas');
    canvas.width = thumb.width;
    canvas.height = thumb.height;
    canvas.getContext('2d').putImageData(new ImageData(thumb.pixels, thumb.width, thumb.height), 0, 0);
    // Small sprites are shown larger, without blurring their pixels.
    const scale = Math.max(1, Math.floor(140 / Math.max(thumb.width, thumb.height)));
    canvas.style.width = `${thumb.width * scale}px`;
}

function fail(item, text) {
    item.error = text;
    showTileState(item);
    showProgress();
}

// Each file is decoded once in the background for its report, a batch of files a job; a tile on
// the screen hurries its batch along, and asks for its thumbnail once the report is in.
const scanBatch = 32;

function scan(items) {
    const job = pool.run(
        'thumbs',
        { files: items.map((i) => i.file), size: 0, maxPixels },
        { urgency: items.some((i) => i.tile) ? priority.visible : priority.background },
    );
    const outcomes = job.then(
        ({ results }) => results,
        (error) => items.map(() => ({ ok: false, error })),
    );
    items.forEach((item, n) => {
        item.scanJob = job;
        item.scan = outcomes.then((results) => {
            const { ok, result, error } = results[n];
            if (ok) {
                item.info = result.info;
                item.report = result.report;
                showTileState(item);
                if (item.tile) wantThumbnail(item);
            } else {
                fail(item, failureText(error, item.file.size));
            }
            scanned();
        });
    });
}

function wantThumbnail(item) {
    if (item.scanJob) pool.hurry(item.scanJob, priority.visible);
    if (item.error || !item.report || item.thumbJob) return;
    item.thumbJob = pool
        .run('thumb', { file: item.file, size: thumbSize, maxPixels }, { wanted: () => !!item.tile })
        .then(
            (result) => {
                if (result.thumb && item.tile) drawThumbnail(item, result.thumb);
            },
            () => {},
        )
        .finally(() => {
            item.thumbJob = null;
        });
}

// ------------------------------------------------------------------------------------------
// Progress and the summary line.

let scannedCount = 0;
let task = null; // the ZIP being made: {done, total, label}

function scanned() {
    scannedCount++;
    showProgress();
}

let progressFrame = 0;
let note = ''; // what the last finished task says, until the next begins

function showProgress() {
    progressFrame ||= requestAnimationFrame(renderProgress);
}

function renderProgress() {
    progressFrame = 0;
    const bar = $('progress');
    const text = $('progress-text');
    const total = elgItems.length;
    if (task) {
        bar.hidden = false;
        bar.max = task.total || 1;
        bar.value = task.done;
        text.textContent = `${task.label}: ${task.done} of ${task.total}`;
    } else if (scannedCount < total) {
        bar.hidden = false;
        bar.max = total;
        bar.value = scannedCount;
        text.textContent = `decoding: ${scannedCount} of ${total}`;
    } else {
        bar.hidden = true;
        text.textContent = note;
    }
    const failed = elgItems.filter((i) => i.error).length;
    const flagged = elgItems.filter((i) => faults(i).length).length;
    const parts = [`${total} ELG file${total === 1 ? '' : 's'}`];
    if (failed) parts.push(`${failed} failed`);
    if (flagged) parts.push(`${flagged} with a stream that ends early`);
    if (pngItems.length) parts.push(`${pngItems.length} PNG to encode`);
    if (ignoredFiles) parts.push(`${ignoredFiles} other file${ignoredFiles === 1 ? '' : 's'} ignored`);
    $('summary').textContent = total || pngItems.length || ignoredFiles ? parts.join(', ') : 'No files yet.';
    $('save-zip').disabled = !!task || !elgItems.some((i) => !i.error);
    $('clear').disabled = !!task || !(total || pngItems.length);
}

// ------------------------------------------------------------------------------------------
// Files in: drops (files and folders), the two pickers.

// `entries` are {path, file, inFolder}: a file found inside a folder is taken only for a name
// ending in .elg or .png (any case), as elgtool does; one given by itself is always tried.
const byPath = new Intl.Collator(undefined, { numeric: true }); // one collator: localeCompare makes one a call

function addFiles(entries) {
    entries.sort((a, b) => byPath.compare(a.path, b.path));
    const newItems = [];
    for (const { path, file, inFolder } of entries) {
        const extension = extensionOf(path);
        if (extension === '.png') {
            addPng({ path, file });
        } else if (extension === '.elg' || !inFolder) {
            const item = { path, file, index: elgItems.length };
            elgItems.push(item);
            newItems.push(item);
        } else {
            ignoredFiles++;
        }
    }
    layOut();
    for (let i = 0; i < newItems.length; i += scanBatch) scan(newItems.slice(i, i + scanBatch));
    refreshLikeChoices();
    showProgress();
}

async function walkEntry(entry, prefix, out, inFolder) {
    if (entry.isFile) {
        const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
        out.push({ path: prefix + entry.name, file, inFolder });
    } else if (entry.isDirectory) {
        const reader = entry.createReader();
        const children = [];
        for (;;) {
            const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
            if (!batch.length) break;
            children.push(...batch);
        }
        for (const child of children) await walkEntry(child, `${prefix}${entry.name}/`, out, true);
    }
}

async function dropped(dataTransfer) {
    // Entries must be taken before the first await: the drop's data go away after it.
    const entries = [...dataTransfer.items]
        .filter((item) => item.kind === 'file')
        .map((item) => item.webkitGetAsEntry?.())
        .filter(Boolean);
    const files = [...dataTransfer.files];
    const out = [];
    if (entries.length) {
        for (const entry of entries) await walkEntry(entry, '', out, false);
    } else {
        for (const file of files) out.push({ path: file.name, file, inFolder: false });
    }
    addFiles(out);
}

function picked(input) {
    const out = [...input.files].map((file) => ({
        path: file.webkitRelativePath || file.name,
        file,
        inFolder: !!file.webkitRelativePath,
    }));
    input.value = '';
    addFiles(out);
}

// ------------------------------------------------------------------------------------------
// The full view: the whole image, nearest-neighbour zoom, the header and the plane endings.

const viewer = $('viewer');
const view = { item: null, image: null, zoom: 'fit', request: 0 };

async function openViewer(item) {
    if (item.error) return;
    view.item = item;
    view.image = null;
    const request = ++view.request;
    $('view-name').textContent = item.path;
    $('view-info').textContent = 'decoding…';
    $('save-png').disabled = true;
    const canvas = $('view-canvas');
    canvas.width = canvas.height = 0;
    if (!viewer.open) viewer.showModal();
    try {
        const result = await pool.run('decode', { file: item.file, maxPixels }, { urgency: priority.view });
        if (request !== view.request) return;
        item.info = result.info;
        item.report = result.report;
        view.image = result.image;
        showTileState(item);
        showViewInfo(item);
        const { width, height, pixels } = result.image;
        canvas.width = width;
        canvas.height = height;
        if (width && height) canvas.getContext('2d').putImageData(new ImageData(pixels, width, height), 0, 0);
        $('save-png').disabled = !(width && height);
        applyZoom();
    } catch (e) {
        if (request !== view.request) return;
        $('view-info').textContent = failureText(e, item.file.size);
    }
}

function showViewInfo(item) {
    const box = $('view-info');
    box.textContent = infoLine(item);
    for (const text of faults(item)) {
        const line = document.createElement('div');
        line.className = 'fault';
        line.textContent = `⚠ ${text}: the pixels no code reaches are transparent black`;
        box.append(line);
    }
    const i = item.info;
    if (i.width === 0 || i.height === 0) box.append(`\nThe image has no pixels (${i.width}x${i.height}), which PNG cannot hold.`);
}

function applyZoom() {
    const canvas = $('view-canvas');
    const image = view.image;
    for (const button of document.querySelectorAll('[data-zoom]'))
        button.classList.toggle('active', button.dataset.zoom === String(view.zoom));
    if (!image || !image.width || !image.height) return;
    let zoom = Number(view.zoom);
    if (view.zoom === 'fit') {
        const stage = $('view-stage');
        const fit = Math.min((stage.clientWidth - 32) / image.width, (stage.clientHeight - 32) / image.height);
        // Whole steps for pixel art where it is enlarged, so that every pixel is as wide as the next.
        zoom = fit >= 1 ? Math.floor(fit) : fit;
    }
    canvas.style.width = `${image.width * zoom}px`;
    canvas.style.height = `${image.height * zoom}px`;
}

function step(delta) {
    if (!view.item) return;
    const shown = elgItems.filter((i) => !i.error);
    const at = shown.indexOf(view.item);
    const next = shown[at + delta];
    if (next) openViewer(next);
}

// ------------------------------------------------------------------------------------------
// Files out: one PNG, every image as PNG in a ZIP, ELG files in a ZIP.

function download(blob, name) {
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

async function savePng() {
    const item = view.item;
    if (!item) return;
    const result = await pool.run('png', { file: item.file, maxPixels }, { urgency: priority.view });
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

const zipStats = [];
const zipBatch = 16;

async function saveZip() {
    const items = elgItems.filter((i) => !i.error);
    task = { label: 'converting to PNG', done: 0, total: items.length };
    note = '';
    showProgress();
    const started = performance.now();
    const times = { decode: 0, png: 0, crc: 0, transfer: 0, zip: 0, finish: 0 };
    const zip = zipWriter();
    const used = new Set();
    const now = new Date();
    let pixels = 0;
    let failed = 0;
    let skipped = 0;
    // Results come back in any order; entries go in in the gallery's order.
    const jobs = [];
    for (let i = 0; i < items.length; i += zipBatch) {
        const batch = items.slice(i, i + zipBatch);
        const job = pool.run('pngs', { files: batch.map((b) => b.file), maxPixels }).then(
            ({ results, roundTrip }) => {
                task.done += batch.length;
                showProgress();
                // The batch's round trip, less its work, shared among its files.
                const work = results.reduce((n, r) => n + (r.times.decode ?? 0) + (r.times.png ?? 0) + (r.times.crc ?? 0), 0);
                return results.map((r) => ({ ...(r.ok ? r.result : { error: r.error }), times: r.times, wait: (roundTrip - work) / batch.length }));
            },
            (error) => {
                task.done += batch.length;
                showProgress();
                return batch.map(() => ({ error, times: {} }));
            },
        );
        batch.forEach((_, n) => jobs.push(job.then((results) => results[n])));
    }
    for (let n = 0; n < items.length; n++) {
        const item = items[n];
        const result = await jobs[n];
        if (result.error) {
            failed++;
            fail(item, failureText(result.error, item.file.size));
            continue;
        }
        if (!result.png) {
            skipped++;
            continue;
        }
        for (const key of ['decode', 'png', 'crc']) times[key] += result.times[key] ?? 0;
        times.transfer += result.wait;
        pixels += result.info.width * result.info.height;
        const t = performance.now();
        // Dated now: a File's lastModified costs a round trip to the browser each (0.5 ms).
        await zip.add(uniqueName(entryName(withExtension(item.path, '.png')), used), result.png, {
            crc: result.crc,
            date: now,
        });
        times.zip += performance.now() - t;
    }
    const t = performance.now();
    const blob = zip.finish();
    times.finish = performance.now() - t;
    const seconds = (performance.now() - started) / 1000;
    zipStats.push({ files: zip.count, failed, skipped, pixels, seconds, bytes: blob.size, workers: pool.size, times });
    task = null;
    note =
        `${zip.count} PNG file${zip.count === 1 ? '' : 's'} in the ZIP` +
        (failed ? `, ${failed} failed` : '') +
        (skipped ? `, ${skipped} without pixels left out` : '') +
        ` (${seconds.toFixed(2)} s)`;
    showProgress();
    download(blob, archiveName(items.map((i) => i.path), 'elg-png.zip'));
}

// ------------------------------------------------------------------------------------------
// PNG back to ELG: a level, and optionally the header of an ELG file kept (elgtool's --like).

function addPng(entry) {
    const item = { ...entry, index: pngItems.length };
    const row = document.createElement('li');
    row.dataset.path = item.path;
    row.textContent = item.path;
    item.row = row;
    pngItems.push(item);
    $('png-list').append(row);
    $('encoder').hidden = false;
}

let likeChosen = false; // the user picked a choice of their own
const likeChoicesShown = 500;

function refreshLikeChoices() {
    const select = $('like');
    const chosen = select.value;
    select.replaceChildren();
    const choices = [
        ['', 'none (a short header)'],
        ['same', 'the ELG file of the same name, where one is open'],
        // Each open file by name, while the list stays one that can be read.
        ...(elgItems.length <= likeChoicesShown ? elgItems.filter((i) => !i.error).map((i) => [String(i.index), i.path]) : []),
    ];
    for (const [value, label] of choices) select.add(new Option(label, value));
    const keep = likeChosen && choices.some(([value]) => value === chosen);
    select.value = keep ? chosen : elgItems.length ? 'same' : '';
}

// The ELG file whose header a PNG keeps: the same path but for the extension, else the only
// open file of the same name.
function likeFor(png) {
    const choice = $('like').value;
    if (choice === '') return null;
    if (choice !== 'same') return elgItems[Number(choice)];
    const candidates = elgItems.filter((i) => !i.error);
    const stem = stemOf(png.path);
    const exact = candidates.find((i) => stemOf(i.path) === stem);
    if (exact) return exact;
    const byName = candidates.filter((i) => stemOf(baseName(i.path)) === stemOf(baseName(png.path)));
    return byName.length === 1 ? byName[0] : null;
}

function showPngRow(item) {
    const row = item.row;
    row.replaceChildren(item.path);
    if (item.error) {
        const error = document.createElement('span');
        error.className = 'error';
        error.textContent = ` — ${item.error}`;
        row.append(error);
        row.dataset.state = 'failed';
        return;
    }
    if (!item.elg) return;
    const i = item.info;
    row.append(
        ` → ${baseName(item.outPath)}: ${i.width} × ${i.height}, ${i.depth}-bit, form ${formName(i.form)}` +
            (item.like ? `, the header of ${item.like.path}` : '') +
            `, ${formatBytes(item.elg.length)}` +
            (item.exact ? ', decodes to the same pixels' : ', DOES NOT DECODE TO THE SAME PIXELS'),
    );
    const link = document.createElement('a');
    link.href = '#';
    link.textContent = 'save';
    link.addEventListener('click', (e) => {
        e.preventDefault();
        download(new Blob([item.elg]), baseName(item.outPath));
    });
    row.append(link);
    row.dataset.state = item.exact ? 'encoded' : 'failed';
}

async function encodeAll() {
    const level = Number($('level').value);
    const button = $('encode');
    button.disabled = true;
    task = { label: 'encoding', done: 0, total: pngItems.length };
    note = '';
    showProgress();
    await Promise.all(
        pngItems.map(async (item) => {
            item.like = likeFor(item);
            item.error = item.elg = null;
            item.outPath = withExtension(item.path, '.elg');
            try {
                const result = await pool.run(
                    'encode',
                    { file: item.file, level, like: item.like?.file ?? null },
                );
                Object.assign(item, { elg: result.elg, info: result.info, exact: result.exact });
            } catch (e) {
                item.error = String(e.message ?? e);
            }
            task.done++;
            showProgress();
            showPngRow(item);
        }),
    );
    task = null;
    button.disabled = false;
    $('save-elg-zip').disabled = !pngItems.some((i) => i.elg);
    showProgress();
}

async function saveElgZip() {
    const zip = zipWriter();
    const used = new Set();
    const done = pngItems.filter((i) => i.elg);
    for (const item of done) await zip.add(uniqueName(entryName(item.outPath), used), item.elg);
    download(zip.finish(), archiveName(done.map((i) => i.outPath), 'elg.zip'));
}

function clearAll() {
    elgItems.length = pngItems.length = 0;
    ignoredFiles = scannedCount = 0;
    thumbnails.clear();
    layOut();
    $('png-list').replaceChildren();
    $('encoder').hidden = true;
    refreshLikeChoices();
    showProgress();
}

// ------------------------------------------------------------------------------------------
// Start: the module compiled once, here, for every worker.

async function compileModule() {
    if (assets.wasm) return WebAssembly.compile(assets.wasm);
    const response = await fetch(new URL('./elg.wasm', import.meta.url));
    if (!response.ok) throw new Error(`elg.wasm: ${response.status} ${response.statusText}`);
    return WebAssembly.compile(await response.arrayBuffer());
}

function wire() {
    document.addEventListener('dragover', (e) => {
        e.preventDefault();
        document.body.classList.add('dragging');
    });
    document.addEventListener('dragleave', (e) => {
        if (!e.relatedTarget) document.body.classList.remove('dragging');
    });
    document.addEventListener('drop', (e) => {
        e.preventDefault();
        document.body.classList.remove('dragging');
        dropped(e.dataTransfer);
    });
    $('pick-files').addEventListener('change', (e) => picked(e.target));
    $('pick-folder').addEventListener('change', (e) => picked(e.target));
    $('save-zip').addEventListener('click', () => saveZip());
    $('clear').addEventListener('click', clearAll);
    $('encode').addEventListener('click', () => encodeAll());
    $('like').addEventListener('change', () => {
        likeChosen = true;
    });
    $('save-elg-zip').addEventListener('click', () => saveElgZip());
    $('save-png').addEventListener('click', () => savePng());
    $('view-close').addEventListener('click', () => viewer.close());
    $('view-prev').addEventListener('click', () => step(-1));
    $('view-next').addEventListener('click', () => step(1));
    for (const button of document.querySelectorAll('[data-zoom]'))
        button.addEventListener('click', () => {
            view.zoom = button.dataset.zoom;
            applyZoom();
        });
    viewer.addEventListener('keydown', (e) => {
        if (e.key === 'ArrowLeft') step(-1);
        else if (e.key === 'ArrowRight') step(1);
    });
    viewer.addEventListener('close', () => {
        view.item = view.image = null;
        view.request++;
    });
    window.addEventListener('resize', () => {
        if (view.zoom === 'fit') applyZoom();
        const columns = Math.max(1, Math.floor((gallery.clientWidth + tileGap) / (tileWidth + tileGap)));
        if (columns !== grid.columns) layOut();
        else renderSoon();
    });
    window.addEventListener('scroll', renderSoon, { passive: true });
}

async function start() {
    wire();
    refreshLikeChoices();
    pool = workerPool(await compileModule());
    await pool.ready;
    document.body.dataset.ready = 'true';
}

const started = start().catch((e) => {
    $('summary').textContent = `The page could not start: ${e.message ?? e}`;
    document.body.dataset.ready = 'failed';
    throw e;
});

// For tests and the curious: what the page holds and has done, read-only.
globalThis.elgPage = {
    started,
    // Resolves once every file given so far has been looked at and no job is left.
    async whenIdle() {
        await started;
        for (let seen = -1; seen !== elgItems.length; ) {
            seen = elgItems.length;
            await Promise.all(elgItems.map((i) => i.scan));
        }
        await pool.whenIdle();
    },
    tiles: () =>
        elgItems.map((i) => ({
            path: i.path,
            error: i.error ?? null,
            line: i.report ? infoLine(i) : null,
            faults: faults(i),
        })),
    // Scrolls the file's tile into view, so that it can be clicked.
    reveal(path) {
        const item = elgItems.find((i) => i.path === path);
        if (!item) return false;
        window.scrollTo(0, item.row.top + gallery.getBoundingClientRect().top + window.scrollY - 80);
        render();
        return !!item.tile;
    },
    pngs: () => pngItems.map((i) => ({ path: i.path, error: i.error ?? null, exact: i.exact ?? null })),
    // The file whose pixels the full view shows, once they are there.
    viewed: () => (view.image ? view.item.path : null),
    async viewDigest() {
        const image = view.image;
        if (!image) return null;
        const digest = await crypto.subtle.digest('SHA-256', image.pixels);
        const hex = [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
        return { path: view.item.path, width: image.width, height: image.height, sha256: hex };
    },
    zipStats: () => zipStats.slice(),
};
