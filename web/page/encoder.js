// PNG back to ELG: the PNG files given wait in a panel that stays in view at the foot of the
// window, with their level and the header to keep (elgtool's --like); each is encoded in a
// worker and decoded again, so that what the page hands out is known to give the pixels back.
import { $, fileOf, state } from './state.js';
import { baseName, formName, formatBytes, plural, stemOf, withExtension } from './words.js';
import { download, saveElgZip } from './saving.js';

let likeChosen = false; // the user picked a choice of their own
const likeChoicesShown = 500;

export function addPng(entry) {
    const item = { ...entry, index: state.pngItems.length };
    const row = document.createElement('li');
    row.dataset.path = item.path;
    item.row = row;
    state.pngItems.push(item);
    $('png-list').append(row);
    showPngRow(item);
    return item;
}

export function refreshLikeChoices() {
    const select = $('like');
    const chosen = select.value;
    select.replaceChildren();
    const elgItems = state.elgItems;
    const choices = [
        ['', 'none (a short header)'],
        ['same', 'its original: the ELG file of the same name'],
        // Each open file by name, while the list stays one that can be read.
        ...(elgItems.length <= likeChoicesShown ? elgItems.filter((i) => !i.error).map((i) => [String(i.index), i.path]) : []),
    ];
    for (const [value, label] of choices) select.add(new Option(label, value));
    const keep = likeChosen && choices.some(([value]) => value === chosen);
    select.value = keep ? chosen : elgItems.length ? 'same' : '';
    for (const item of state.pngItems) if (!item.elg && !item.error) showPngRow(item);
}

export function likeChanged() {
    likeChosen = true;
    for (const item of state.pngItems) if (!item.elg && !item.error) showPngRow(item);
}

// The open ELG files that may be the PNG's original: those of its name (any case) whose path
// ends with the most of the PNG's folders. One is its original; several are ambiguous (a PNG
// given alone as icon.png over game/a/icon.elg and game/b/icon.elg), and none of them is taken.
export function originalsOf(png) {
    const stem = stemOf(png.path);
    // The ELG file of the same path but for the extension is its original, whatever else is open.
    const exact = state.elgItems.find((i) => !i.error && stemOf(i.path) === stem);
    if (exact) return [exact];
    const parts = stem.split('/');
    let best = [];
    let bestLength = 0;
    for (const item of state.elgItems) {
        if (item.error) continue;
        const theirs = stemOf(item.path).split('/');
        let length = 0;
        while (length < parts.length && length < theirs.length && parts.at(-1 - length) === theirs.at(-1 - length)) length++;
        if (length === 0 || length < bestLength) continue;
        if (length > bestLength) best = [];
        bestLength = length;
        best.push(item);
    }
    return best;
}

export function originalOf(png) {
    const found = originalsOf(png);
    return found.length === 1 ? found[0] : null;
}

// Why the PNG's original cannot be told, or '': elgtool refuses what it cannot match too.
function ambiguity(png) {
    const found = originalsOf(png);
    if (found.length < 2) return '';
    return (
        `${found.length} originals named ${baseName(found[0].path)} are open: ${found.map((i) => i.path).join(', ')}` +
        ' (choose one under "Keep the header of")'
    );
}

// The ELG file whose header a PNG keeps, as the choice says: {like, refusal, note}.
function likeFor(png) {
    const choice = $('like').value;
    if (choice === '') return { like: null };
    if (choice !== 'same') return { like: state.elgItems[Number(choice)] };
    const refusal = ambiguity(png);
    if (refusal) return { like: null, refusal };
    const like = originalOf(png);
    if (like) return { like };
    return { like: null, note: `no original ${baseName(withExtension(png.path, '.elg'))} is open: a short header` };
}

// What differs from the original it was made over: its size, its depth.
function changesFrom(item) {
    const was = item.like?.info;
    if (!was || !item.info) return [];
    const changes = [];
    const now = item.info;
    if (now.width !== was.width || now.height !== was.height)
        changes.push(`${now.width} × ${now.height}, its original ${was.width} × ${was.height}`);
    if (now.depth !== was.depth) changes.push(`${now.depth}-bit, its original ${was.depth}-bit`);
    return changes;
}

// The PNG given over an open ELG file, the last one first.
export function editedOf(item) {
    for (let i = state.pngItems.length - 1; i >= 0; i--) if (originalOf(state.pngItems[i]) === item) return state.pngItems[i];
    return null;
}

function button(text, label, onClick) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'small';
    b.textContent = text;
    b.setAttribute('aria-label', label);
    b.addEventListener('click', onClick);
    return b;
}

function showPngRow(item) {
    const row = item.row;
    const path = document.createElement('span');
    path.className = 'png-path';
    path.textContent = item.path;
    row.replaceChildren(path);
    const original = originalOf(item);
    if (item.error) {
        const error = document.createElement('span');
        error.className = 'error';
        error.textContent = ` — ${item.error}`;
        row.append(error);
        row.dataset.state = 'failed';
        return;
    }
    if (!item.elg) {
        row.dataset.state = 'waiting';
        const refusal = $('like').value === 'same' ? ambiguity(item) : '';
        if (refusal) {
            const warning = document.createElement('span');
            warning.className = 'error';
            warning.textContent = ` — ${refusal}`;
            row.append(warning);
        } else if (original) {
            row.append(` — over ${original.path} `);
            row.append(button('compare', `Compare ${item.path} with ${original.path}`, () => state.hooks.open(original, { compare: item })));
        }
        return;
    }
    const i = item.info;
    row.append(
        ` → ${baseName(item.outPath)}: ${i.width} × ${i.height}, ${i.depth}-bit, form ${formName(i.form)}` +
            (item.like ? `, the header of ${item.like.path}` : '') +
            (item.alphaDropped ? ', alpha dropped: its original is 24-bit (Depth "32-bit" keeps it)' : '') +
            `, ${formatBytes(item.elg.length)}` +
            (item.exact ? ', decodes to the same pixels ' : ', DOES NOT DECODE TO THE SAME PIXELS '),
    );
    const notes = [...(item.likeNote ? [item.likeNote] : []), ...changesFrom(item)];
    if (notes.length) {
        const warning = document.createElement('span');
        warning.className = 'warn';
        warning.textContent = `⚠ ${notes.join('; ')} `;
        row.append(warning);
    }
    row.append(button('save', `Save ${baseName(item.outPath)}`, () => download(new Blob([item.elg]), baseName(item.outPath))));
    row.dataset.state = item.exact ? 'encoded' : 'failed';
}

export function showEncoder(received) {
    const waiting = state.pngItems.filter((i) => !i.elg && !i.error).length;
    $('encoder').hidden = state.pngItems.length === 0;
    $('encoder-title').textContent = received
        ? `${plural(received, 'PNG file')} received: choose a level and convert to ELG`
        : `PNG to ELG: ${plural(state.pngItems.length, 'file')}${waiting ? `, ${waiting} to convert` : ''}`;
    $('save-elg-zip').disabled = !state.pngItems.some((i) => i.elg);
}

// `progress(task)` is told as files are done.
export async function encodeAll(progress) {
    const level = Number($('level').value);
    const depth = Number($('depth').value); // 0: the original's, else 24 when opaque
    const convert = $('encode');
    convert.disabled = true;
    const items = state.pngItems;
    const task = { label: 'encoding', done: 0, total: items.length, started: performance.now() };
    progress(task);
    await Promise.all(
        items.map(async (item) => {
            const { like, refusal, note } = likeFor(item);
            item.like = like;
            item.likeNote = note ?? '';
            item.error = item.elg = null;
            // Over its original, the ELG file takes the original's place and name (the ZIP keeps
            // the originals' folders, as elgtool's --output-dir does); else the PNG's.
            item.outPath = like && $('like').value === 'same' ? like.path : withExtension(item.path, '.elg');
            if (refusal) {
                item.error = refusal;
                task.done++;
                progress(task);
                showPngRow(item);
                return;
            }
            try {
                const result = await state.pool.run('encode', { file: fileOf(item), level, depth, like: item.like ? fileOf(item.like) : null });
                Object.assign(item, { elg: result.elg, info: result.info, exact: result.exact, alphaDropped: result.alphaDropped });
            } catch (e) {
                item.error = String(e.message ?? e);
            }
            task.done++;
            progress(task);
            showPngRow(item);
        }),
    );
    convert.disabled = false;
    showEncoder(0);
    const done = items.filter((i) => i.elg && i.exact).length;
    const failed = items.length - done;
    const changed = items.filter((i) => i.elg && changesFrom(i).length).length;
    return (
        `Converted ${plural(done, 'PNG file')} to ELG${failed ? `, ${failed} failed` : ''}` +
        (changed ? `; ${changed} with another size or depth than its original` : '')
    );
}

export const saveElgFiles = () => saveElgZip(state.pngItems.filter((i) => i.elg));

export function clearEncoder() {
    $('png-list').replaceChildren();
    showEncoder(0);
    refreshLikeChoices();
}
