// The full view: the whole image at whole zoom factors, the header and the plane endings as
// elgtool says them, and, for an edited PNG given over its original ELG file, a before/after
// view (side by side, a slider, or the pixels that differ) before it is encoded.
import { priority } from './pool.js';
import { $, fileOf, maxPixels, state } from './state.js';
import { failureText, faults, headerText, plural } from './words.js';
import { savePng } from './saving.js';
import { shownItems, showTileState } from './gallery.js';
import { editedOf } from './encoder.js';

const viewer = $('viewer');
const zoomSteps = [1, 2, 3, 4, 6, 8, 12, 16, 24, 32];
export const view = { item: null, image: null, zoom: 'fit', request: 0, compare: null, mode: 'off', split: 50 };

export async function openViewer(item, { compare } = {}) {
    if (item.error) return;
    view.item = item;
    view.image = null;
    view.compare = null;
    const request = ++view.request;
    $('view-name').textContent = item.path;
    $('view-info').textContent = 'decoding…';
    $('save-png').disabled = true;
    for (const canvas of [$('view-canvas'), $('view-after'), $('view-diff')]) canvas.width = canvas.height = 0;
    const edited = compare ?? editedOf(item);
    $('compare-bar').hidden = !edited;
    if (!edited) view.mode = 'off';
    else if (compare || view.mode === 'off') view.mode = 'slider';
    $('compare-mode').value = view.mode;
    showMode();
    if (!viewer.open) viewer.showModal();
    try {
        const [result, after] = await Promise.all([
            state.pool.run('decode', { file: fileOf(item), maxPixels }, { urgency: priority.view }),
            edited ? state.pool.run('readPng', { file: edited.file, maxPixels }, { urgency: priority.view }).catch((e) => ({ error: e })) : null,
        ]);
        if (request !== view.request) return;
        item.info = result.info;
        item.report = result.report;
        view.image = result.image;
        showTileState(item);
        showViewInfo(item);
        const { width, height, pixels } = result.image;
        draw($('view-canvas'), width, height, pixels);
        $('save-png').disabled = !(width && height);
        if (edited) compareWith(edited, after);
        applyZoom();
    } catch (e) {
        if (request !== view.request) return;
        $('view-info').textContent = failureText(e, maxPixels);
    }
}

function draw(canvas, width, height, pixels) {
    canvas.width = width;
    canvas.height = height;
    if (width && height) canvas.getContext('2d').putImageData(new ImageData(pixels, width, height), 0, 0);
}

function showViewInfo(item) {
    const box = $('view-info');
    box.textContent = headerText(item.info, item.report);
    for (const text of faults(item)) {
        const line = document.createElement('div');
        line.className = 'fault';
        line.textContent = `⚠ ${text}: the pixels no code reaches are transparent black`;
        box.append(line);
    }
    const i = item.info;
    if (i.width === 0 || i.height === 0) box.append(`\nThe image has no pixels (${i.width}x${i.height}), which PNG cannot hold.`);
}

// ------------------------------------------------------------------------------------------
// Before and after: the ELG file's pixels and the edited PNG's, as read, and where they differ.

function compareWith(edited, after) {
    const before = view.image;
    const note = $('compare-note');
    if (!after || after.error) {
        view.compare = null;
        note.textContent = `${edited.path}: ${after?.error?.message ?? 'could not be read'}`;
        return;
    }
    const same = after.width === before.width && after.height === before.height;
    let changed = 0;
    let diff = null;
    if (same) {
        // Changed pixels bright, the rest a faint grey of the original: a change of one pixel
        // in a large sprite still shows.
        diff = new Uint8ClampedArray(before.pixels.length);
        const a = before.pixels, b = after.pixels;
        for (let i = 0; i < a.length; i += 4) {
            if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2] || a[i + 3] !== b[i + 3]) {
                changed++;
                diff.set([255, 0, 170, 255], i);
            } else {
                const grey = (a[i] * 3 + a[i + 1] * 6 + a[i + 2]) / 10;
                diff.set([grey, grey, grey, 40 + a[i + 3] / 4], i);
            }
        }
    }
    view.compare = { png: edited, after, diff, changed, same };
    draw($('view-after'), after.width, after.height, after.pixels);
    if (diff) draw($('view-diff'), before.width, before.height, diff);
    const total = before.width * before.height;
    note.textContent = same
        ? `${edited.path}: ${changed ? `${plural(changed, 'pixel')} of ${total} differ` : 'every pixel the same'}`
        : `${edited.path} is ${after.width} x ${after.height}, its original ${before.width} x ${before.height}`;
    if (!same && view.mode !== 'off') view.mode = 'side';
    $('compare-mode').value = view.mode;
    $('compare-mode').querySelector('[value="slider"]').disabled = !same;
    $('compare-mode').querySelector('[value="diff"]').disabled = !same;
    showMode();
}

function showMode() {
    const stage = $('view-stage');
    stage.dataset.mode = view.compare || view.mode === 'off' ? view.mode : 'off';
    $('view-after').hidden = !(view.compare && (view.mode === 'side' || view.mode === 'slider'));
    $('view-diff').hidden = !(view.compare && view.mode === 'diff');
    $('view-canvas').hidden = view.compare && view.mode === 'diff';
    $('compare-split-label').hidden = view.mode !== 'slider' || !view.compare;
    $('compare-line').hidden = view.mode !== 'slider' || !view.compare;
    for (const label of document.querySelectorAll('.pane-label')) label.hidden = !(view.compare && view.mode === 'side');
    applySplit();
}

export function setMode(mode) {
    view.mode = mode;
    showMode();
    applyZoom();
}

export function setSplit(percent) {
    view.split = percent;
    applySplit();
}

function applySplit() {
    // The slider: the ELG file left of the line, the edited PNG right of it.
    $('view-after').style.clipPath = view.mode === 'slider' ? `inset(0 0 0 ${view.split}%)` : '';
    $('compare-line').style.left = `${view.split}%`;
}

// ------------------------------------------------------------------------------------------
// Zoom: fit is the largest whole factor that fits the window (small sprites grow, every pixel
// as wide as the next), or a fraction for an image larger than the window.

function fitZoom(image) {
    const stage = $('view-stage');
    const panes = view.compare && view.mode === 'side' ? 2 : 1;
    const fit = Math.min((stage.clientWidth - 48) / panes / image.width, (stage.clientHeight - 48) / image.height);
    return fit >= 1 ? Math.floor(fit) : fit;
}

function currentZoom() {
    return view.zoom === 'fit' && view.image?.width ? fitZoom(view.image) : Number(view.zoom) || 1;
}

export function applyZoom() {
    const image = view.image;
    for (const button of document.querySelectorAll('[data-zoom]')) {
        const on = button.dataset.zoom === String(view.zoom);
        button.classList.toggle('active', on);
        button.setAttribute('aria-pressed', String(on));
    }
    if (!image || !image.width || !image.height) return;
    const zoom = currentZoom();
    $('zoom-level').textContent = `${Number.isInteger(zoom) ? zoom : zoom.toFixed(2)}×`;
    for (const canvas of [$('view-canvas'), $('view-after'), $('view-diff')]) {
        canvas.style.width = `${canvas.width * zoom}px`;
        canvas.style.height = `${canvas.height * zoom}px`;
    }
}

export function setZoom(zoom) {
    view.zoom = zoom;
    applyZoom();
}

// One step up or down the whole factors from what is shown.
export function stepZoom(direction) {
    const now = currentZoom();
    const next = direction > 0 ? zoomSteps.find((z) => z > now + 1e-9) : [...zoomSteps].reverse().find((z) => z < now - 1e-9);
    setZoom(next ?? (direction > 0 ? zoomSteps.at(-1) : zoomSteps[0]));
}

export function step(delta) {
    if (!view.item) return;
    const shown = shownItems().filter((i) => !i.error);
    const at = shown.indexOf(view.item);
    const next = shown[at + delta];
    if (next) openViewer(next);
}

export function keyDown(e) {
    if (e.target instanceof HTMLSelectElement || (e.target instanceof HTMLInputElement && e.target.type === 'range')) return;
    if (e.key === 'ArrowLeft') step(-1);
    else if (e.key === 'ArrowRight') step(1);
    else if (e.key === '+' || e.key === '=') stepZoom(1);
    else if (e.key === '-' || e.key === '−' || e.key === '_') stepZoom(-1);
    else if (e.key === '0') setZoom('fit');
    else return;
    e.preventDefault();
}

export function closed() {
    view.item = view.image = view.compare = null;
    view.request++;
}

export const saveShown = () => view.item && savePng(view.item);
