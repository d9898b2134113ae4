// The module's errors, and the checks of its arguments that throw them: shared by elg.js (the
// wasm's calls) and png.js (PNG in and out).

/** Every failure of the module: `status` names it ("truncated header", "invalid PNG", ...). */
export class ElgError extends Error {
    constructor(status, detail, info) {
        super(detail ? `${status}: ${detail}` : status);
        this.name = 'ElgError';
        this.status = status;
        if (info) this.info = info;
    }
}

export const out_of_memory = 'out of memory';

export function bytesOf(data, what) {
    if (data instanceof Uint8Array || data instanceof Uint8ClampedArray) return data;
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    throw new TypeError(`${what} must be bytes: a Uint8Array, ArrayBuffer or other ArrayBufferView`);
}

// A pixel limit: a whole number from 0 (0: none). Anything else is the caller's slip, never
// "no limit".
export function pixelLimit(maxPixels) {
    if (!Number.isSafeInteger(maxPixels) || maxPixels < 0) {
        throw new TypeError(`maxPixels must be a whole number from 0 (0: no limit), not ${String(maxPixels)}`);
    }
    return maxPixels;
}
