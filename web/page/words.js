// The page's words for what it shows: elgtool's, so that the page, elgtool and the other front
// ends say one thing. How a plane ended, each faulty plane's warning and why a file is not read
// as ELG are the library's own texts (elg_plane_end_text, elg_plane_fault_text,
// elg_refusal_text), put on each result by the workers; this file only arranges them as
// elgtool's lines do.

// The header form as elgtool names it.
export const formName = (form) => (form === 0 ? 'short' : String(form));

// " (7: 5 bytes, 9: 2 of 6 bytes)" after the count, as elgtool says it; nothing for no chunks.
function chunkListText(chunks = []) {
    if (chunks.length === 0) return '';
    const one = (c) => `${c.id}: ${c.bodySize}${c.cut ? ` of ${c.length - 4}` : ''} bytes`;
    return ` (${chunks.map(one).join(', ')})`;
}

// What `elgtool info` prints after the file's name: the header and how each plane ended.
export function headerText(info, report) {
    let line =
        `form ${formName(info.form)}, ${info.width} x ${info.height}, ${info.depth}-bit, ` +
        `aux1 ${info.aux1}, aux2 ${info.aux2}, ${info.chunkCount} chunks${chunkListText(info.chunks)}, ` +
        `payload ${info.payloadSize} bytes, colour ${report.color.text}`;
    if (info.depth === 32) line += `, alpha ${report.alpha.text}`;
    return line;
}

// The line `elgtool info` prints for the file.
export const infoLine = (item) => `${item.path}: ${headerText(item.info, item.report)}`;

// The planes whose stream ran out or met a damaged code, in the library's words (the workers
// put them on the report): "colour plane ran out at byte 647 after 2917 of 8385 pixels".
export const faults = (item) => item.report?.faults ?? [];

// A short badge for a tile whose stream ended early: "ran out" or "damaged".
export function faultBadge(item) {
    const planes = [item.report?.color, item.info?.depth === 32 ? item.report?.alpha : null].filter((p) => p?.fault);
    if (!planes.length) return '';
    return planes.some((p) => p.stop === 'damaged') ? 'damaged' : 'cut short';
}

// Why a file cannot be shown: the library's refusal as elgtool gives it ("not an ELG file: it
// starts like a PNG", "truncated header", "unsupported type/depth 71"), or the page's own limit.
export function failureText(error, maxPixels) {
    const text = String(error?.message ?? error);
    const i = error?.info;
    if (error?.status === 'image too large' && i?.width !== undefined)
        return `image too large (${i.width}x${i.height}, more than ${maxPixels} pixels)`;
    return text;
}

export function formatBytes(n) {
    if (n < 1024) return `${n} bytes`;
    if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KiB`;
    return `${(n / 1024 / 1024).toFixed(1)} MiB`;
}

export const plural = (n, one, many = `${one}s`) => `${n} ${n === 1 ? one : many}`;

// "about 12 s left", from the work done so far and the time it took.
export function timeLeft(done, total, seconds) {
    if (done === 0 || done >= total || seconds < 1) return '';
    const left = (seconds / done) * (total - done);
    if (left < 1) return 'less than a second left';
    if (left < 90) return `about ${Math.round(left)} s left`;
    return `about ${Math.round(left / 60)} min left`;
}

// ------------------------------------------------------------------------------------------
// Paths, as the page names files: forward slashes, the folder given first.

export function extensionOf(path) {
    const name = path.slice(path.lastIndexOf('/') + 1);
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(dot).toLowerCase() : '';
}

// The path with its extension replaced: `art/hero.ELG` gives `art/hero.png`.
export function withExtension(path, extension) {
    const slash = path.lastIndexOf('/');
    const dot = path.lastIndexOf('.');
    return (dot > slash + 1 ? path.slice(0, dot) : path) + extension;
}

export function folderOf(path) {
    const slash = path.lastIndexOf('/');
    return slash < 0 ? '' : path.slice(0, slash);
}

export const stemOf = (path) => withExtension(path, '').toLowerCase();

export const baseName = (path) => path.slice(path.lastIndexOf('/') + 1);
