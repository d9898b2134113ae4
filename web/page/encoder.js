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

// The PNG's original: the ELG file of the same path but for the extension, else the only open
// file of the same name.
export function originalOf(png) {
    const candidates = state.elgItems.filter((i) => !i.error);
    const stem = stemOf(png.path);
    const exact = candidates.find((i) => stemOf(i.path) === stem);
    if (exact) return exact;
    const byName = candidates.filter((i) => stemOf(baseName(i.path)) === stemOf(baseName(png.path)));
    return byName.length === 1 ? byName[0] : null;
}

// The ELG file whose header a PNG keeps, as the choice says.
function likeFor(png) {
    const choice = $('like').value;
    if (choice === '') return null;
    if (choice !== 'same') return state.elgItems[Number(choice)];
    return originalOf(png);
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
        if (original) {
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
            item.like = likeFor(item);
            item.error = item.elg = null;
            item.outPath = withExtension(item.path, '.elg');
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
    return `Converted ${plural(done, 'PNG file')} to ELG${failed ? `, ${failed} failed` : ''}`;
}

export const saveElgFiles = () => saveElgZip(state.pngItems.filter((i) => i.elg));

export function clearEncoder() {
    $('png-list').replaceChildren();
    showEncoder(0);
    refreshLikeChoices();
}
