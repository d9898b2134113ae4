// The gallery: a fluid grid of tiles sized to the sprites, beside the folder tree (tree.js).
// The grid's rows have one height, so that only the rows near the screen are in the document,
// whatever the number of files; each file is decoded once in the background (scan.js) for its
// report and, while it is on the screen, its thumbnail.
import { $, forgetBytes, state } from './state.js';
import { baseName, faultBadge, faults, folderOf, formatBytes, plural } from './words.js';
import { buildTree, drawTree, tree, treeHooks } from './tree.js';
import { resetScan, scanHooks, wantThumbnail } from './scan.js';

const gallery = $('gallery');
const gap = 8;
const captionHeight = 50; // two lines of name and one of size or warning
const folderLine = 14; // and one or two of folder, where the files shown are in several
const tilePadding = 10; // the frame's inset in its tile, both sides and the border
const margin = 900; // pixels above and below the screen that are drawn too
const keptThumbnails = 3000;

const thumbnails = new Map(); // item -> thumbnail, least recently drawn first
const grid = { rows: [], columns: 1, width: 0, frame: 0, shown: new Map(), items: [], common: '', folders: new Map() };
// The frame (the square a sprite is drawn in): chosen by the user, or by the sprites.
const sizing = { chosen: 0, auto: 80 };

// ------------------------------------------------------------------------------------------
// Sizes: by default a frame a little larger than most sprites, so that ten or more 72-pixel
// sprites fit a row at 1280 pixels; large art gets larger frames, up to a limit.

function typicalSide() {
    const sides = [];
    for (const item of state.elgItems) {
        if (item.info && item.info.width && item.info.height) sides.push(Math.max(item.info.width, item.info.height));
        if (sides.length >= 4000) break;
    }
    if (!sides.length) return 72;
    sides.sort((a, b) => a - b);
    return sides[Math.floor(sides.length * 0.75)];
}

function autoFrame() {
    return Math.min(200, Math.max(48, typicalSide() + 8));
}

// Called as reports come in: a frame that would change much lays the grid out again.
let resizeTimer = 0;
function refit() {
    if (sizing.chosen || resizeTimer) return;
    resizeTimer = setTimeout(() => {
        resizeTimer = 0;
        const frame = autoFrame();
        if (Math.abs(frame - sizing.auto) > sizing.auto * 0.1) {
            sizing.auto = frame;
            $('tile-size').value = String(frame);
            layOut();
        }
    }, 150);
}

$('tile-size').value = String(sizing.auto);

export function chooseTileSize(frame) {
    sizing.chosen = frame;
    layOut();
}

// ------------------------------------------------------------------------------------------
// The folder shown.

export function showFolder(path) {
    tree.folder = path;
    drawTree();
    layOut();
    window.scrollTo({ top: 0 });
}

// The items the grid shows: those below the chosen folder.
export function shownItems() {
    return grid.items;
}

// ------------------------------------------------------------------------------------------
// The grid.

// The folder (with its slash) that every item is in, at least `prefix`.
function commonFolder(items, prefix) {
    if (!items.length) return prefix;
    let common = folderOf(items[0].path) + '/';
    for (const item of items) {
        while (common.length > prefix.length && !item.path.startsWith(common))
            common = common.slice(0, common.lastIndexOf('/', common.length - 2) + 1);
    }
    return common.length > prefix.length ? common : prefix;
}

// What each tile shows of its folder below `common`, and the lines that takes (0 to 2): the
// folder broken after its slashes, its start kept where it is longer (the first folder the
// files shown differ in tells most, "drakes/bowman-…"). Laid out in a tile's own style, all
// the folders at once.
function folderTexts(items, common, width) {
    const texts = new Map();
    for (const item of items) {
        const folder = folderOf(item.path).slice(common.length);
        if (folder && !texts.has(folder)) texts.set(folder, `${folder}/`.split(/(?<=\/)/));
    }
    const lines = texts.size ? Math.min(2, Math.max(...linesOf([...texts.values()], width))) : 0;
    return { texts, lines };
}

// Fills a tile's folder line: a break allowed after each slash.
function putFolder(line, parts) {
    for (const part of parts) line.append(part, document.createElement('wbr'));
}

// The lines each text takes in a folder line `width` pixels wide: one layout for them all.
function linesOf(texts, width) {
    const probe = document.createElement('figure');
    probe.className = 'tile';
    probe.style.cssText = 'position: absolute; visibility: hidden; left: -10000px; top: 0; width: auto';
    const caption = document.createElement('figcaption');
    caption.style.height = 'auto';
    const lines = texts.map((parts) => {
        const line = document.createElement('div');
        line.className = 'folder';
        line.style.cssText = `display: block; width: ${width}px`;
        putFolder(line, parts);
        caption.append(line);
        return line;
    });
    probe.append(caption);
    gallery.append(probe);
    const height = parseFloat(getComputedStyle(lines[0]).lineHeight);
    const taken = lines.map((line) => Math.round(line.getBoundingClientRect().height / height));
    probe.remove();
    return taken;
}

// Rows from the items shown: as many tiles as fit the gallery's width, stretched to fill it.
export function layOut() {
    const width = gallery.clientWidth;
    const wanted = (sizing.chosen || sizing.auto) + tilePadding;
    const columns = Math.max(1, Math.floor((width + gap) / (wanted + gap)));
    const tileWidth = (width - gap * (columns - 1)) / columns;
    const frame = Math.max(16, Math.floor(tileWidth - tilePadding));
    const prefix = tree.folder ? `${tree.folder}/` : '';
    const items = prefix ? state.elgItems.filter((i) => i.path.startsWith(prefix)) : state.elgItems;
    // Each tile names its folder below the folders that every file shown is in, so that two
    // files of one name in different folders can be told apart; files all in one folder need
    // no such line.
    const common = commonFolder(items, prefix);
    const folders = folderTexts(items, common, tileWidth - tilePadding);
    const caption = captionHeight + folders.lines * folderLine;
    const rowHeight = frame + caption + tilePadding + gap;
    const rows = [];
    for (let i = 0; i < items.length; i += columns) {
        const row = { items: items.slice(i, i + columns), top: rows.length * rowHeight };
        for (const item of row.items) item.row = row;
        rows.push(row);
    }
    for (const element of grid.shown.values()) element.remove();
    for (const item of state.elgItems) item.tile = null;
    grid.shown.clear();
    Object.assign(grid, { rows, columns, width: tileWidth, frame, rowHeight, items, common, folders: folders.texts });
    gallery.style.setProperty('--tile', `${tileWidth}px`);
    gallery.style.setProperty('--caption', `${caption}px`);
    gallery.style.setProperty('--frame', `${frame}px`);
    gallery.style.height = `${rows.length * rowHeight}px`;
    const heading = $('gallery-heading');
    heading.textContent = state.elgItems.length
        ? `${tree.folder ? `${tree.folder}/` : 'All files'} · ${plural(items.length, 'ELG file')}`
        : '';
    render();
}

// Lays the grid out again where the window's width changed the columns; else only draws.
export function resized() {
    const wanted = (sizing.chosen || sizing.auto) + tilePadding;
    const columns = Math.max(1, Math.floor((gallery.clientWidth + gap) / (wanted + gap)));
    const tileWidth = (gallery.clientWidth - gap * (columns - 1)) / columns;
    if (columns !== grid.columns || Math.abs(tileWidth - grid.width) > 0.5) layOut();
    else renderSoon();
}

let renderFrame = 0;
export function renderSoon() {
    renderFrame ||= requestAnimationFrame(() => {
        renderFrame = 0;
        render();
    });
}

// Puts in the rows near the screen and takes out the others.
export function render() {
    const top = gallery.getBoundingClientRect().top;
    const from = -top - margin;
    const to = -top + window.innerHeight + margin;
    const rows = grid.rows;
    const first = Math.max(0, Math.floor(from / grid.rowHeight));
    const wanted = new Set();
    for (let i = first; i < rows.length && rows[i].top < to; i++) wanted.add(rows[i]);
    for (const [row, element] of grid.shown) {
        if (wanted.has(row)) continue;
        element.remove();
        grid.shown.delete(row);
        for (const item of row.items) item.tile = null;
    }
    for (const row of wanted) if (!grid.shown.has(row)) grid.shown.set(row, makeRow(row));
}

function makeRow(row) {
    const element = document.createElement('div');
    element.className = 'row';
    element.setAttribute('role', 'list');
    element.style.top = `${row.top}px`;
    for (const item of row.items) element.append(makeTile(item));
    gallery.append(element);
    return element;
}

function makeTile(item) {
    const tile = document.createElement('figure');
    tile.className = 'tile';
    tile.tabIndex = 0;
    tile.setAttribute('role', 'listitem');
    tile.dataset.path = item.path;
    tile.innerHTML =
        '<div class="frame checker"><canvas width="0" height="0"></canvas><span class="badge" hidden></span></div>' +
        '<figcaption><div class="name"></div><div class="folder"></div><div class="meta"></div><div class="flag"></div></figcaption>';
    // Long names wrap after their separators (archer-attack-bow-3.elg), not inside words.
    const name = tile.querySelector('.name');
    for (const part of baseName(item.path).split(/(?<=[-_])/)) name.append(part, document.createElement('wbr'));
    const folder = grid.folders.get(folderOf(item.path).slice(grid.common.length));
    if (folder) putFolder(tile.querySelector('.folder'), folder);
    tile.addEventListener('click', () => state.hooks.open(item));
    tile.addEventListener('keydown', (e) => {
        if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            state.hooks.open(item);
            return;
        }
        // Arrow keys move through the grid as they would through a table.
        const step = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -grid.columns, ArrowDown: grid.columns, Home: -Infinity, End: Infinity }[e.key];
        if (step === undefined) return;
        e.preventDefault();
        const at = grid.items.indexOf(item);
        const next = grid.items[Math.min(grid.items.length - 1, Math.max(0, at + step))];
        if (next && next !== item) focusTile(next);
    });
    item.tile = tile;
    showTileState(item);
    const thumb = thumbnails.get(item);
    if (thumb) drawThumbnail(item, thumb);
    else wantThumbnail(item);
    return tile;
}

export function showTileState(item) {
    const tile = item.tile;
    if (!tile) return;
    tile.classList.toggle('failed', !!item.error);
    tile.dataset.state = item.error ? 'failed' : item.report ? 'decoded' : 'waiting';
    const meta = tile.querySelector('.meta');
    const flag = tile.querySelector('.flag');
    const badge = tile.querySelector('.badge');
    const name = baseName(item.path);
    if (item.error) {
        meta.textContent = item.size === undefined ? '' : formatBytes(item.size);
        flag.className = 'error';
        flag.textContent = item.error;
        badge.hidden = true;
        tile.title = `${item.path}\n${item.error}`;
        tile.setAttribute('aria-label', `${name}: ${item.error}`);
        return;
    }
    const i = item.info;
    // The file's size as the worker read it: asking the File costs a round trip to the browser.
    const size = item.size === undefined ? '' : formatBytes(item.size);
    meta.textContent = i ? `${i.width}×${i.height} · ${i.depth}-bit` : size;
    const found = faults(item);
    flag.className = 'flag';
    flag.textContent = found.length ? `⚠ ${found.join('; ')}` : '';
    badge.hidden = !found.length;
    badge.textContent = found.length ? `⚠ ${faultBadge(item)}` : '';
    tile.classList.toggle('faulty', found.length > 0);
    tile.title = item.report ? [item.path, [meta.textContent, size].filter(Boolean).join(' · '), ...found.map((f) => `⚠ ${f}`)].join('\n') : item.path;
    tile.setAttribute('aria-label', [name, i ? `${i.width} by ${i.height}, ${i.depth}-bit` : '', ...found].filter(Boolean).join(', '));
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
    // The sprite at the largest whole factor that fits its frame (every pixel as wide as the
    // next), or scaled down to fit; the image's own size where it is a thumbnail.
    const side = Math.max(item.info.width, item.info.height);
    const fits = grid.frame / side;
    const scale = fits >= 1 ? Math.floor(fits) : fits;
    canvas.style.width = `${Math.max(1, Math.round(item.info.width * scale))}px`;
    canvas.style.height = `${Math.max(1, Math.round(item.info.height * scale))}px`;
}

function fail(item, text) {
    item.error = text;
    showTileState(item);
    state.hooks.changed();
}

// What the background scan finds, drawn.
scanHooks.decoded = (item, thumb) => {
    showTileState(item);
    if (thumb) drawThumbnail(item, thumb);
    else if (item.tile) wantThumbnail(item);
    refit();
};
scanHooks.failed = fail;
scanHooks.thumbnail = drawThumbnail;
treeHooks.pick = showFolder;

export function filesChanged() {
    buildTree();
    layOut();
}

export function clearGallery() {
    thumbnails.clear();
    forgetBytes();
    resetScan();
    tree.folder = '';
    filesChanged();
}

// Scrolls the file's tile into view (choosing the whole tree if its folder hides it).
export function reveal(item) {
    if (!grid.items.includes(item)) showFolder('');
    window.scrollTo(0, item.row.top + gallery.getBoundingClientRect().top + window.scrollY - 120);
    render();
    return !!item.tile;
}

function focusTile(item) {
    const r = gallery.getBoundingClientRect();
    const top = r.top + item.row.top;
    // Scrolled only as far as it takes to show the tile, below the sticky bar.
    const bar = document.getElementById('bar')?.getBoundingClientRect().bottom ?? 0;
    if (top < bar) window.scrollBy(0, top - bar - 8);
    else if (top + grid.rowHeight > window.innerHeight) window.scrollBy(0, top + grid.rowHeight - window.innerHeight + 8);
    render();
    item.tile?.focus({ preventScroll: true });
}

export const gridShape = () => ({ columns: grid.columns, tile: grid.width, frame: grid.frame, auto: sizing.auto, folder: tree.folder });
