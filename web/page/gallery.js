// The gallery: a folder tree beside a fluid grid of tiles sized to the sprites. The grid's rows
// have one height, so that only the rows near the screen are in the document, whatever the
// number of files; each file is decoded once in the background for its report (and, while it
// is on the screen, its thumbnail).
import { priority } from './pool.js';
import { $, fileOf, forgetBytes, keepBytes, maxPixels, state } from './state.js';
import { baseName, failureText, faultBadge, faults, folderOf, formatBytes, infoLine, plural } from './words.js';

const gallery = $('gallery');
const treeBox = $('tree');
const gap = 8;
const captionHeight = 50; // two lines of name and one of size or warning
const tilePadding = 10; // the frame's inset in its tile, both sides and the border
const margin = 900; // pixels above and below the screen that are drawn too
const keptThumbnails = 3000;
const thumbSize = 256;
const scanBatch = 32;

const thumbnails = new Map(); // item -> thumbnail, least recently drawn first
const grid = { rows: [], columns: 1, width: 0, frame: 0, shown: new Map(), items: [] };
// The frame (the square a sprite is drawn in): chosen by the user, or by the sprites.
const sizing = { chosen: 0, auto: 80 };
const tree = { root: null, folder: '', open: new Set(['']) };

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
// The folder tree: every folder with the number of ELG files below it; a folder chosen shows
// its whole subtree.

function buildTree() {
    const root = { path: '', name: 'All files', count: 0, children: new Map() };
    for (const item of state.elgItems) {
        root.count++;
        let node = root;
        const parts = folderOf(item.path).split('/').filter(Boolean);
        let path = '';
        for (const part of parts) {
            path = path ? `${path}/${part}` : part;
            let child = node.children.get(part);
            if (!child) {
                child = { path, name: part, count: 0, children: new Map() };
                node.children.set(part, child);
                // The first levels open, as a file manager shows a folder just opened.
                if (path.split('/').length <= 3) tree.open.add(path);
            }
            child.count++;
            node = child;
        }
    }
    tree.root = root;
    if (tree.folder && !findNode(tree.folder)) tree.folder = '';
    drawTree();
}

function findNode(path) {
    let node = tree.root;
    for (const part of path.split('/').filter(Boolean)) {
        node = node?.children.get(part);
        if (!node) return null;
    }
    return node;
}

function drawTree() {
    const list = document.createElement('ul');
    list.setAttribute('role', 'tree');
    list.setAttribute('aria-label', 'Folders');
    const add = (node, parent, depth) => {
        const li = document.createElement('li');
        li.setAttribute('role', 'treeitem');
        li.dataset.folder = node.path;
        const hasChildren = node.children.size > 0;
        const open = tree.open.has(node.path);
        if (hasChildren) li.setAttribute('aria-expanded', String(open));
        li.setAttribute('aria-selected', String(node.path === tree.folder));
        const row = document.createElement('div');
        row.className = 'tree-row';
        row.style.paddingLeft = `${depth * 0.9}rem`;
        const toggle = document.createElement('button');
        toggle.type = 'button';
        toggle.className = 'tree-toggle';
        toggle.tabIndex = -1;
        if (hasChildren) {
            toggle.textContent = open ? '▾' : '▸';
            toggle.setAttribute('aria-label', `${open ? 'Collapse' : 'Expand'} ${node.name}`);
            toggle.addEventListener('click', (e) => {
                e.stopPropagation();
                if (open) tree.open.delete(node.path);
                else tree.open.add(node.path);
                drawTree();
            });
        } else {
            toggle.disabled = true;
            toggle.setAttribute('aria-hidden', 'true');
        }
        const pick = document.createElement('button');
        pick.type = 'button';
        pick.className = 'tree-pick';
        pick.innerHTML = '<span class="tree-name"></span><span class="tree-count"></span>';
        pick.querySelector('.tree-name').textContent = node.name;
        pick.querySelector('.tree-count').textContent = String(node.count);
        pick.title = node.path ? `${node.path}/: ${plural(node.count, 'ELG file')}` : plural(node.count, 'ELG file');
        pick.setAttribute('aria-current', String(node.path === tree.folder));
        pick.addEventListener('click', () => showFolder(node.path));
        row.append(toggle, pick);
        li.append(row);
        if (hasChildren && open) {
            const group = document.createElement('ul');
            group.setAttribute('role', 'group');
            const children = [...node.children.values()].sort((a, b) => byName.compare(a.name, b.name));
            for (const child of children) add(child, group, depth + 1);
            li.append(group);
        }
        parent.append(li);
    };
    add(tree.root, list, 0);
    treeBox.replaceChildren(list);
    treeBox.hidden = tree.root.children.size === 0;
}

const byName = new Intl.Collator(undefined, { numeric: true });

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

// Rows from the items shown: as many tiles as fit the gallery's width, stretched to fill it.
export function layOut() {
    const width = gallery.clientWidth;
    const wanted = (sizing.chosen || sizing.auto) + tilePadding;
    const columns = Math.max(1, Math.floor((width + gap) / (wanted + gap)));
    const tileWidth = (width - gap * (columns - 1)) / columns;
    const frame = Math.max(16, Math.floor(tileWidth - tilePadding));
    const rowHeight = frame + captionHeight + tilePadding + gap;
    const prefix = tree.folder ? `${tree.folder}/` : '';
    const items = prefix ? state.elgItems.filter((i) => i.path.startsWith(prefix)) : state.elgItems;
    const rows = [];
    for (let i = 0; i < items.length; i += columns) {
        const row = { items: items.slice(i, i + columns), top: rows.length * rowHeight };
        for (const item of row.items) item.row = row;
        rows.push(row);
    }
    for (const element of grid.shown.values()) element.remove();
    for (const item of state.elgItems) item.tile = null;
    grid.shown.clear();
    Object.assign(grid, { rows, columns, width: tileWidth, frame, rowHeight, items });
    gallery.style.setProperty('--tile', `${tileWidth}px`);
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
        '<figcaption><div class="name"></div><div class="meta"></div><div class="flag"></div></figcaption>';
    // Long names wrap after their separators (archer-attack-bow-3.elg), not inside words.
    const name = tile.querySelector('.name');
    for (const part of baseName(item.path).split(/(?<=[-_])/)) name.append(part, document.createElement('wbr'));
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

// ------------------------------------------------------------------------------------------
// Decoding in the background: a batch of files a job; a tile on the screen hurries its batch
// along and takes its thumbnail from it.

let scannedCount = 0;
export const scanProgress = () => scannedCount;

export function scan(items) {
    for (let i = 0; i < items.length; i += scanBatch) scanBatchOf(items.slice(i, i + scanBatch));
}

function scanBatchOf(items) {
    const visible = items.some((i) => i.tile);
    const job = state.pool.run(
        'thumbs',
        { files: items.map(fileOf), keep: true, size: visible ? thumbSize : 0, maxPixels },
        { urgency: visible ? priority.visible : priority.background },
    );
    const outcomes = job.then(
        ({ results }) => results,
        (error) => items.map(() => ({ ok: false, error })),
    );
    items.forEach((item, n) => {
        item.scanJob = job;
        item.scan = outcomes.then((results) => {
            const { ok, result, error, times } = results[n];
            item.scanJob = null;
            if (times?.size !== undefined) item.size = times.size;
            keepBytes(item, results[n].bytes);
            if (ok) {
                item.info = result.info;
                item.report = result.report;
                showTileState(item);
                if (result.thumb) drawThumbnail(item, result.thumb);
                else if (item.tile) wantThumbnail(item);
            } else {
                fail(item, failureText(error, maxPixels));
            }
            scannedCount++;
            state.hooks.changed();
            refit();
        });
    });
}

function wantThumbnail(item) {
    if (item.scanJob) {
        state.pool.hurry(item.scanJob, priority.visible);
        return;
    }
    if (item.error || !item.report || item.thumbJob || !item.info.width || !item.info.height) return;
    item.thumbJob = state.pool
        .run('thumb', { file: fileOf(item), size: thumbSize, maxPixels }, { wanted: () => !!item.tile })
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

export function filesChanged() {
    buildTree();
    layOut();
}

export function clearGallery() {
    thumbnails.clear();
    forgetBytes();
    scannedCount = 0;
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
