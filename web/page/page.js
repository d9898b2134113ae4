// The page: ELG files and folders in, a gallery, a full view, PNG and ZIP out, PNG back to ELG.
// Everything is decoded by the module in workers (one per core); the page only moves files and
// draws. Nothing is sent anywhere. This file starts the page, takes files in and says what is
// happening; the gallery, the viewer, saving and the encoder are modules of their own.
import { workerPool } from './pool.js';
import { $, maxPixels, pixelBudget, state } from './state.js';
import { extensionOf, infoLine, faults, plural, timeLeft } from './words.js';
import * as gallery from './gallery.js';
import { scan, scanProgress } from './scan.js';
import * as viewer from './viewer.js';
import { saveZip, zipStats } from './saving.js';
import * as encoder from './encoder.js';

// The single-file build hands over its wasm bytes and its worker (a classic script) here.
const assets = globalThis.elgPageAssets ?? {};
// One worker a core; `?workers=N` in the page's address sets another number (the benchmark uses it).
const askedWorkers = Number(new URLSearchParams(location.search).get('workers'));
const workerCount = Math.min(Math.max(Math.floor(askedWorkers) || navigator.hardwareConcurrency || 4, 1), 32);

// ------------------------------------------------------------------------------------------
// What the page says: the summary of what it holds, the task under way with what is left, and
// a notice, in view, of what the last drop or action did (a new one replaces it).

let task = null; // {label, done, total, started}

function showTask(t) {
    task = t;
    changed();
}

let notice = { text: '', at: 0 };
function say(text) {
    notice = { text, at: performance.now() };
    const box = $('notice');
    box.querySelector('.notice-text').textContent = text;
    box.hidden = !text;
}

// The bar is redrawn a few times a second at most: drawn at every frame, it took the page's
// thread more time than appending thousands of ZIP entries.
let pending = 0;
let drawn = 0;
let barWaiters = []; // resolved once the bar is drawn again
function changed() {
    if (pending) return;
    const wait = Math.max(0, drawn + 150 - performance.now());
    pending = setTimeout(() => requestAnimationFrame(renderBar), wait);
}

// What is wrong with the files held, as the bar and the notice both say it: "2 not shown",
// "1 cut short or damaged".
function troubleParts(items) {
    let failed = 0;
    let flagged = 0;
    for (const i of items) {
        if (i.error) failed++;
        else if (faults(i).length) flagged++;
    }
    const parts = [];
    if (failed) parts.push(`${failed} not shown`);
    if (flagged) parts.push(`${flagged} cut short or damaged`);
    return parts;
}

function renderBar() {
    pending = 0;
    drawn = performance.now();
    const waiters = barWaiters;
    barWaiters = [];
    const bar = $('progress');
    const text = $('progress-text');
    const items = state.elgItems;
    const total = items.length;
    const scanned = scanProgress();
    let progress = null;
    if (task) progress = task;
    else if (scanned < total) progress = { label: 'decoding', done: scanned, total, started: scanStarted };
    if (progress) {
        bar.hidden = false;
        bar.max = progress.total || 1;
        bar.value = progress.done;
        const left = timeLeft(progress.done, progress.total, (performance.now() - progress.started) / 1000);
        text.textContent = `${progress.label}: ${progress.done} of ${progress.total}${left ? `, ${left}` : ''}`;
    } else {
        bar.hidden = true;
        text.textContent = '';
    }
    const troubles = troubleParts(items);
    const parts = [plural(total, 'ELG file'), ...troubles];
    if (state.pngItems.length) parts.push(`${state.pngItems.length} PNG to encode`);
    if (state.ignoredFiles) parts.push(`${plural(state.ignoredFiles, 'other file')} ignored`);
    $('summary').textContent = total || state.pngItems.length || state.ignoredFiles ? parts.join(', ') : 'No files yet.';
    $('summary').title = $('summary').textContent;
    $('save-zip').disabled = !!task || !items.some((i) => !i.error);
    $('clear').disabled = !!task || !(total || state.pngItems.length);
    $('empty').hidden = total > 0;
    // A drop's notice says when its files are all decoded, with the bar's counts.
    if (pendingNotice && scanned >= total && !task) {
        const waiting = state.pngItems.filter((i) => !i.elg && !i.error).length;
        const held = `${plural(total, 'ELG file')} in the gallery${troubles.length ? `: ${troubles.join(', ')}.` : ', every one decoded.'}`;
        say(held + (waiting ? ` ${plural(waiting, 'PNG file')} to convert below.` : ''));
        pendingNotice = false;
    }
    for (const resolve of waiters) resolve();
}

// Resolves once the bar has been drawn with what the page holds now.
const barDrawn = () =>
    new Promise((resolve) => {
        barWaiters.push(resolve);
        changed();
    });

// ------------------------------------------------------------------------------------------
// Files in: drops (files and folders), the two pickers. A file found inside a folder is taken
// only for a name ending in .elg or .png (any case), as elgtool does; one given by itself is
// always tried (and refused in elgtool's words when it is not ELG).

const byPath = new Intl.Collator(undefined, { numeric: true }); // one collator: localeCompare makes one a call
let scanStarted = 0;
let pendingNotice = false; // a drop's notice is due once its files are decoded

function addFiles(entries, { last = true } = {}) {
    entries.sort((a, b) => byPath.compare(a.path, b.path));
    const newItems = [];
    let pngs = 0;
    for (const { path, file, inFolder } of entries) {
        const extension = extensionOf(path);
        if (extension === '.png') {
            encoder.addPng({ path, file });
            pngs++;
        } else if (extension === '.elg' || !inFolder) {
            const item = { path, file, index: state.elgItems.length };
            state.elgItems.push(item);
            newItems.push(item);
        } else {
            state.ignoredFiles++;
        }
    }
    if (scanProgress() >= state.elgItems.length - newItems.length) scanStarted = performance.now();
    gallery.filesChanged();
    scan(newItems);
    encoder.refreshLikeChoices();
    encoder.showEncoder(pngs);
    received.elg += newItems.length;
    received.png += pngs;
    received.other += entries.length - newItems.length - pngs;
    if (last) {
        tellReceived();
        if (pngs && $('encode-at-once').checked) encode();
        else if (pngs) $('encode').focus({ preventScroll: true });
    }
    changed();
}

const received = { elg: 0, png: 0, other: 0 };
function tellReceived() {
    const { elg, png, other } = received;
    const parts = [];
    if (elg) parts.push(`${plural(elg, 'ELG file')} added`);
    if (png) parts.push(`${plural(png, 'PNG file')} to convert${$('encode-at-once').checked ? ' (converting now)' : ': choose a level below and convert'}`);
    if (other) parts.push(`${plural(other, 'other file')} ignored`);
    say(parts.length ? `${parts.join('; ')}.` : 'Nothing to add: no ELG or PNG files there.');
    if (elg) pendingNotice = true;
    Object.assign(received, { elg: 0, png: 0, other: 0 });
}

// A folder dropped is walked in the background: its files reach the gallery in parts, so that
// the first tiles show while the rest are still being listed.
async function walkEntries(entries) {
    let out = [];
    let sent = performance.now();
    const flush = (last) => {
        if (out.length || last) addFiles(out, { last });
        out = [];
        sent = performance.now();
    };
    const walk = async (entry, prefix, inFolder) => {
        if (entry.isFile) {
            const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
            out.push({ path: prefix + entry.name, file, inFolder });
            if (performance.now() - sent > 300 && out.length >= 64) flush(false);
        } else if (entry.isDirectory) {
            const reader = entry.createReader();
            const children = [];
            for (;;) {
                const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
                if (!batch.length) break;
                children.push(...batch);
            }
            for (const child of children) await walk(child, `${prefix}${entry.name}/`, true);
        }
    };
    for (const entry of entries) await walk(entry, '', false);
    flush(true);
}

function dropped(dataTransfer) {
    // Entries must be taken before the first await: the drop's data go away after it.
    const entries = [...dataTransfer.items]
        .filter((item) => item.kind === 'file')
        .map((item) => item.webkitGetAsEntry?.())
        .filter(Boolean);
    const files = [...dataTransfer.files];
    say(`Reading ${plural(entries.length || files.length, 'item')} dropped…`);
    if (entries.length) return walkEntries(entries);
    addFiles(files.map((file) => ({ path: file.name, file, inFolder: false })));
    return Promise.resolve();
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
// Actions.

async function zipAll() {
    const items = state.elgItems.filter((i) => !i.error);
    say('');
    const text = await saveZip(items, showTask);
    showTask(null);
    gallery.layOut(); // tiles of files that failed only now say so
    say(text);
}

async function encode() {
    const text = await encoder.encodeAll(showTask);
    showTask(null);
    say(text);
}

function clearAll() {
    state.elgItems.length = state.pngItems.length = 0;
    state.ignoredFiles = 0;
    gallery.clearGallery();
    encoder.clearEncoder();
    say('');
    changed();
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
    let depth = 0; // dragenter and dragleave come for every element crossed
    document.addEventListener('dragenter', (e) => {
        e.preventDefault();
        depth++;
        document.body.classList.add('dragging');
    });
    document.addEventListener('dragover', (e) => e.preventDefault());
    document.addEventListener('dragleave', () => {
        if (--depth <= 0) {
            depth = 0;
            document.body.classList.remove('dragging');
        }
    });
    document.addEventListener('drop', (e) => {
        e.preventDefault();
        depth = 0;
        document.body.classList.remove('dragging');
        dropped(e.dataTransfer);
    });
    $('pick-files').addEventListener('change', (e) => picked(e.target));
    $('pick-folder').addEventListener('change', (e) => picked(e.target));
    $('save-zip').addEventListener('click', () => zipAll());
    $('clear').addEventListener('click', clearAll);
    $('encode').addEventListener('click', () => encode());
    $('like').addEventListener('change', () => encoder.likeChanged());
    $('save-elg-zip').addEventListener('click', () => encoder.saveElgFiles());
    $('encoder-close').addEventListener('click', () => ($('encoder').hidden = true));
    $('notice-close').addEventListener('click', () => say(''));
    $('tile-size').addEventListener('input', (e) => gallery.chooseTileSize(Number(e.target.value)));
    $('save-png').addEventListener('click', () => viewer.saveShown());
    $('view-close').addEventListener('click', () => $('viewer').close());
    $('view-prev').addEventListener('click', () => viewer.step(-1));
    $('view-next').addEventListener('click', () => viewer.step(1));
    $('zoom-in').addEventListener('click', () => viewer.stepZoom(1));
    $('zoom-out').addEventListener('click', () => viewer.stepZoom(-1));
    for (const button of document.querySelectorAll('[data-zoom]'))
        button.addEventListener('click', () => viewer.setZoom(button.dataset.zoom === 'fit' ? 'fit' : Number(button.dataset.zoom)));
    $('compare-mode').addEventListener('change', (e) => viewer.setMode(e.target.value));
    $('compare-split').addEventListener('input', (e) => viewer.setSplit(Number(e.target.value)));
    $('viewer').addEventListener('keydown', viewer.keyDown);
    $('viewer').addEventListener('close', viewer.closed);
    window.addEventListener('resize', () => {
        if (viewer.view.zoom === 'fit') viewer.applyZoom();
        gallery.resized();
    });
    window.addEventListener('scroll', gallery.renderSoon, { passive: true });
}

async function start() {
    state.hooks.changed = changed;
    state.hooks.open = viewer.openViewer;
    wire();
    encoder.refreshLikeChoices();
    gallery.filesChanged();
    state.pool = workerPool(await compileModule(), { assets, workerCount, pixelBudget });
    await state.pool.ready;
    changed();
    document.body.dataset.ready = 'true';
}

const started = start().catch((e) => {
    $('summary').textContent = `The page could not start: ${e.message ?? e}`;
    document.body.dataset.ready = 'failed';
    throw e;
});

// For tests and the curious: what the page holds and has done, read-only.
const digest = async (pixels) =>
    [...new Uint8Array(await crypto.subtle.digest('SHA-256', pixels))].map((b) => b.toString(16).padStart(2, '0')).join('');

globalThis.elgPage = {
    started,
    maxPixels,
    // Resolves once every file given so far has been looked at, no job is left and the bar says so.
    async whenIdle() {
        await started;
        for (let seen = -1; seen !== state.elgItems.length; ) {
            seen = state.elgItems.length;
            await Promise.all(state.elgItems.map((i) => i.scan));
        }
        await state.pool.whenIdle();
        await barDrawn(); // the summary and the notice say what the page holds
    },
    tiles: () =>
        state.elgItems.map((i) => ({
            path: i.path,
            error: i.error ?? null,
            line: i.report ? infoLine(i) : null,
            faults: faults(i),
        })),
    // Scrolls the file's tile into view, so that it can be clicked.
    reveal(path) {
        const item = state.elgItems.find((i) => i.path === path);
        return item ? gallery.reveal(item) : false;
    },
    grid: gallery.gridShape,
    notice: () => notice.text,
    pngs: () => state.pngItems.map((i) => ({ path: i.path, error: i.error ?? null, exact: i.exact ?? null })),
    // The file whose pixels the full view shows, once they are there.
    viewed: () => (viewer.view.image ? viewer.view.item.path : null),
    async viewDigest() {
        const { image, item } = viewer.view;
        if (!image) return null;
        return { path: item.path, width: image.width, height: image.height, sha256: await digest(image.pixels) };
    },
    // The before/after view: the pixels of each side and of the difference, and how many differ.
    async compareDigest() {
        const c = viewer.view.compare;
        if (!c) return null;
        return {
            png: c.png.path,
            mode: viewer.view.mode,
            before: await digest(viewer.view.image.pixels),
            after: await digest(c.after.pixels),
            changed: c.changed,
            diff: c.diff ? await digest(c.diff) : null,
        };
    },
    zoom: () => ({ zoom: viewer.view.zoom, css: document.getElementById('view-canvas').style.width }),
    zipStats: () => zipStats.slice(),
};
