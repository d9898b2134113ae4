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
