// Decoding in the background: every file once, a batch of files a job, for its header and how
// its planes end; a tile on the screen hurries its batch along and takes its thumbnail from it.
// The gallery draws what comes back, through `scanHooks`.
import { priority } from './pool.js';
import { fileOf, keepBytes, maxPixels, state } from './state.js';
import { failureText } from './words.js';

const thumbSize = 256;
const scanBatch = 32;

export const scanHooks = {
    decoded() {}, // decoded(item, thumb): item.info and item.report are there; thumb may be null
    failed() {}, // failed(item, text): the file cannot be shown, and why
    thumbnail() {}, // thumbnail(item, thumb): a thumbnail asked for by wantThumbnail
};

let scannedCount = 0;
export const scanProgress = () => scannedCount;

export function resetScan() {
    scannedCount = 0;
}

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
                scanHooks.decoded(item, result.thumb ?? null);
            } else {
                scanHooks.failed(item, failureText(error, maxPixels));
            }
            scannedCount++;
            state.hooks.changed();
        });
    });
}

// The tile of `item` is on the screen: its batch is hurried, or its thumbnail made alone.
export function wantThumbnail(item) {
    if (item.scanJob) {
        state.pool.hurry(item.scanJob, priority.visible);
        return;
    }
    if (item.error || !item.report || item.thumbJob || !item.info.width || !item.info.height) return;
    item.thumbJob = state.pool
        .run('thumb', { file: fileOf(item), size: thumbSize, maxPixels }, { wanted: () => !!item.tile })
        .then(
            (result) => {
                if (result.thumb && item.tile) scanHooks.thumbnail(item, result.thumb);
            },
            () => {},
        )
        .finally(() => {
            item.thumbJob = null;
        });
}
