// A ZIP writer for browsers, workers and Node: entries stored, or deflated through the
// platform's CompressionStream('deflate-raw') where it has one; ZIP64 records where an archive
// outgrows the 32-bit fields. No dependency: the CRC-32 is png.js's, the one the module's PNG
// uses.

import { crc32 } from './png.js';

export { crc32 };

const localHeaderSignature = 0x04034b50;
const centralHeaderSignature = 0x02014b50;
const endSignature = 0x06054b50;
const zip64EndSignature = 0x06064b50;
const zip64LocatorSignature = 0x07064b50;
const zip64ExtraId = 0x0001;
const methodStored = 0;
const methodDeflated = 8;
const flagUtf8Names = 0x0800;
const versionPlain = 20; // 2.0: deflate, folders
const versionZip64 = 45; // 4.5: ZIP64 records
const madeByUnix = 3 << 8;
const regularFileMode = 0o100644;
const max16 = 0xffff;
const max32 = 0xffffffff;

/** Whether deflate-raw can be had from this platform. */
export function canDeflate() {
    if (typeof CompressionStream !== 'function') return false;
    try {
        new CompressionStream('deflate-raw');
        return true;
    } catch {
        return false;
    }
}

async function deflateRaw(data) {
    const stream = new Blob([data]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
}

// MS-DOS time and date, local time as ZIP readers expect; clamped to 1980..2107.
function dosDateTime(date) {
    const year = Math.min(Math.max(date.getFullYear(), 1980), 2107);
    const time = (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
    const day = ((year - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
    return { time, day };
}

/** The entry name a path gives: forward slashes, no empty, `.` or `..` parts. */
export function entryName(path) {
    return String(path)
        .split(/[\\/]+/)
        .filter((part) => part !== '' && part !== '.' && part !== '..')
        .join('/');
}

// Little-endian fields written in order into a buffer of `size` bytes.
function fields(size) {
    const bytes = new Uint8Array(size);
    const view = new DataView(bytes.buffer);
    let at = 0;
    return {
        bytes,
        u16(v) {
            view.setUint16(at, v, true);
            at += 2;
        },
        u32(v) {
            view.setUint32(at, v, true);
            at += 4;
        },
        u64(v) {
            view.setBigUint64(at, BigInt(v), true);
            at += 8;
        },
        put(b) {
            bytes.set(b, at);
            at += b.length;
        },
    };
}

// The entries' bytes are handed to a Blob this many at a time: the archive grows as a list of
// Blobs, which the browser may keep outside the page's memory, not as one array of parts
// turned into a Blob at the end.
const partBytes = 16 << 20;

const encoder = new TextEncoder();

/**
 * One entry of an archive: its local header and data, and what its central header needs. Made
 * apart from the writer (by a worker, beside the data), and put in by `addEntry`. `packed`: the
 * data deflated (raw), to be stored in their place; `crc`: the data's CRC-32, if known.
 */
export function zipEntry(path, data, { crc, date = new Date(), packed = null } = {}) {
    const name = encoder.encode(entryName(path));
    if (name.length === 0) throw new Error(`zip: no entry name in "${path}"`);
    if (name.length > max16) throw new Error('zip: entry name too long');
    const bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
    const sum = crc ?? crc32(bytes);
    const stored = packed ?? bytes;
    const method = packed ? methodDeflated : methodStored;
    const { time, day } = dosDateTime(new Date(date));
    const big = bytes.length >= max32 || stored.length >= max32;
    const local = fields(30 + name.length + (big ? 20 : 0));
    local.u32(localHeaderSignature);
    local.u16(big ? versionZip64 : versionPlain);
    local.u16(flagUtf8Names);
    local.u16(method);
    local.u16(time);
    local.u16(day);
    local.u32(sum);
    local.u32(big ? max32 : stored.length);
    local.u32(big ? max32 : bytes.length);
    local.u16(name.length);
    local.u16(big ? 20 : 0);
    local.put(name);
    if (big) {
        local.u16(zip64ExtraId);
        local.u16(16);
        local.u64(bytes.length);
        local.u64(stored.length);
    }
    return { path: entryName(path), name, method, crc: sum, size: bytes.length, storedSize: stored.length, big, time, day, local: local.bytes, data: stored };
}

// An entry's central header, for an entry whose local header is at `offset`.
function centralRecord(e, offset) {
    const { name, size, storedSize, big } = e;
    const far = offset >= max32;
    // The central header's ZIP64 extra holds, in this order, only the fields it overflows.
    const extra = (big ? 16 : 0) + (far ? 8 : 0);
    const entry = fields(46 + name.length + (extra ? 4 + extra : 0));
    entry.u32(centralHeaderSignature);
    entry.u16(madeByUnix | (extra ? versionZip64 : versionPlain));
    entry.u16(extra ? versionZip64 : versionPlain);
    entry.u16(flagUtf8Names);
    entry.u16(e.method);
    entry.u16(e.time);
    entry.u16(e.day);
    entry.u32(e.crc);
    entry.u32(big ? max32 : storedSize);
    entry.u32(big ? max32 : size);
    entry.u16(name.length);
    entry.u16(extra ? 4 + extra : 0);
    entry.u16(0); // comment
    entry.u16(0); // disk
    entry.u16(0); // internal attributes
    entry.u32((regularFileMode << 16) >>> 0);
    entry.u32(far ? max32 : offset);
    entry.put(name);
    if (extra) {
        entry.u16(zip64ExtraId);
        entry.u16(extra);
        if (big) {
            entry.u64(size);
            entry.u64(storedSize);
        }
        if (far) entry.u64(offset);
    }
    return entry.bytes;
}

// Entries made apart (by a worker), packed for one message and one part of the archive: their
// local headers and data one after another, and their central headers, each holding its entry's
// offset within the pack; `addPacked` adds the pack's place in the archive to those offsets.
export function packEntries(entries) {
    let size = 0;
    for (const e of entries) {
        if (e.big) throw new Error('zip: a ZIP64 entry is not packed');
        size += e.local.length + e.data.length;
    }
    const bytes = new Uint8Array(size);
    const central = [];
    let at = 0;
    for (const e of entries) {
        central.push(centralRecord(e, at));
        bytes.set(e.local, at);
        bytes.set(e.data, at + e.local.length);
        at += e.local.length + e.data.length;
    }
    return { bytes, central: concatBytes(central), count: entries.length };
}

function concatBytes(list) {
    const out = new Uint8Array(list.reduce((n, b) => n + b.length, 0));
    let at = 0;
    for (const b of list) {
        out.set(b, at);
        at += b.length;
    }
    return out;
}

/**
 * A ZIP archive built entry by entry as a stream of parts (Blobs of a few MiB each: no copy of
 * the whole). `add` the entries, then `finish()` gives the archive as a Blob.
 */
export function zipWriter() {
    const blobs = [];
    let parts = [];
    let partSize = 0;
    const central = [];
    let count = 0;
    let offset = 0;
    let finished = false;

    async function add(path, data, { deflate = false, crc, date = new Date() } = {}) {
        if (finished) throw new Error('zip: add after finish');
        const bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
        let packed = null;
        if (deflate && bytes.length > 0 && canDeflate()) {
            packed = await deflateRaw(bytes);
            if (packed.length >= bytes.length) packed = null;
        }
        return addEntry(zipEntry(path, bytes, { crc, date, packed }));
    }

    // An entry made by zipEntry, here or elsewhere (a worker), put in at the archive's end.
    function addEntry(e) {
        if (finished) throw new Error('zip: add after finish');
        const { name, size, storedSize, big } = e;
        parts.push(e.local, e.data);
        partSize += e.local.length + e.data.length;
        if (partSize >= partBytes) {
            blobs.push(new Blob(parts));
            parts = [];
            partSize = 0;
        }

        central.push(centralRecord(e, offset));
        count++;
        offset += e.local.length + e.data.length;
        return { name: e.path, method: e.method === methodDeflated ? 'deflate' : 'store' };
    }

    // Whether a pack (packEntries) can go in whole: every offset in it still fits 32 bits.
    const fits = (pack) => offset + pack.bytes.length < max32;

    function addPacked(pack) {
        if (finished) throw new Error('zip: add after finish');
        if (!fits(pack)) throw new Error('zip: a pack past 4 GiB is added entry by entry');
        const view = new DataView(pack.central.buffer, pack.central.byteOffset, pack.central.byteLength);
        // Each central header: 46 bytes, then its name, extra field and comment.
        for (let at = 0; at < pack.central.length; at += 46 + view.getUint16(at + 28, true) + view.getUint16(at + 30, true) + view.getUint16(at + 32, true)) {
            view.setUint32(at + 42, view.getUint32(at + 42, true) + offset, true);
        }
        parts.push(pack.bytes);
        partSize += pack.bytes.length;
        if (partSize >= partBytes) {
            blobs.push(new Blob(parts));
            parts = [];
            partSize = 0;
        }
        central.push(pack.central);
        count += pack.count;
        offset += pack.bytes.length;
    }

    function finish() {
        if (finished) throw new Error('zip: finished twice');
        finished = true;
        const centralOffset = offset;
        const centralSize = central.reduce((n, b) => n + b.length, 0);
        const zip64 = count >= max16 || centralOffset >= max32 || centralSize >= max32;
        const tail = [];
        if (zip64) {
            const record = fields(56 + 20);
            record.u32(zip64EndSignature);
            record.u64(44); // the record's size after this field
            record.u16(madeByUnix | versionZip64);
            record.u16(versionZip64);
            record.u32(0);
            record.u32(0);
            record.u64(count);
            record.u64(count);
            record.u64(centralSize);
            record.u64(centralOffset);
            record.u32(zip64LocatorSignature);
            record.u32(0);
            record.u64(centralOffset + centralSize);
            record.u32(1);
            tail.push(record.bytes);
        }
        const end = fields(22);
        end.u32(endSignature);
        end.u16(0);
        end.u16(0);
        end.u16(Math.min(count, max16));
        end.u16(Math.min(count, max16));
        end.u32(Math.min(centralSize, max32));
        end.u32(Math.min(centralOffset, max32));
        end.u16(0);
        tail.push(end.bytes);
        return new Blob([...blobs, ...parts, ...central, ...tail], { type: 'application/zip' });
    }

    return {
        add,
        addEntry,
        addPacked,
        fits,
        finish,
        get count() {
            return count;
        },
        get size() {
            return offset;
        },
    };
}
