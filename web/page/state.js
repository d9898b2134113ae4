// What the page holds, shared by its modules: one item per ELG file (with its tile) and one per
// PNG file to encode, the worker pool, the limits, and the hooks by which one module asks
// another for something without importing it (page.js sets them).

// Images above this many pixels (256 MiB of RGBA) are refused before anything is allocated.
export const maxPixels = 2 ** 26;
// The pixels being decoded at once, all workers together; a larger image runs alone.
export const pixelBudget = 2 ** 26;

export const state = {
    elgItems: [],
    pngItems: [],
    ignoredFiles: 0,
    pool: null,
    hooks: {
        changed() {}, // the counts or a task's progress changed: redraw the bar
        open() {}, // open(item): the full view of an ELG file
        tileChanged() {}, // tileChanged(item): its state is known
    },
};

export const $ = (id) => document.getElementById(id);


// Small files' bytes are kept once the gallery has read them (up to a budget), so that saving
// them all reads none of them again: each read of a File is a round trip to the browser, which
// for thousands of sprites costs more than decoding them.
export const keptFileBytes = 65536;
const keptBytesBudget = 256 * 2 ** 20;
let keptBytes = 0;

export function keepBytes(item, bytes) {
    if (!bytes || item.bytes || keptBytes + bytes.length > keptBytesBudget) return;
    item.bytes = bytes;
    keptBytes += bytes.length;
}

export function forgetBytes() {
    keptBytes = 0;
}

// What a job is given for an item's file: its bytes where they are kept, else the File.
export const fileOf = (item) => item.bytes ?? item.file;
