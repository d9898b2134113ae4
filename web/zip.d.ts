/** CRC-32 (the ZIP and PNG one) of `bytes`, continuing from `crc` (0 to start). */
export { crc32 } from './png.js';

/** Whether this platform can deflate (CompressionStream('deflate-raw')). */
export function canDeflate(): boolean;

/** The entry name a path gives: forward slashes, no empty, `.` or `..` parts. */
export function entryName(path: string): string;

export interface ZipAddOptions {
  /** Deflate the entry where the platform can and it comes out smaller (default: stored). */
  deflate?: boolean;
  /** The CRC-32 of `data` when the caller has it already (computed otherwise). */
  crc?: number;
  /** The entry's modification time (default: now). */
  date?: Date | number;
}

/** One entry made apart from the writer (in a worker, beside its data), for `addEntry`. */
export interface ZipEntry {
  path: string;
  name: Uint8Array;
  method: number;
  crc: number;
  size: number;
  storedSize: number;
  big: boolean;
  time: number;
  day: number;
  /** the local header */
  local: Uint8Array;
  /** the data as stored */
  data: Uint8Array;
}

/** An entry's local header and what its central header needs; `packed`: the data deflated
 * (raw), stored in their place. */
export function zipEntry(path: string, data: Uint8Array | ArrayBuffer,
                         options?: { crc?: number; date?: Date | number; packed?: Uint8Array | null }): ZipEntry;

export interface ZipWriter {
  /** Adds one file; names are UTF-8, folders follow from the slashes in `path`. */
  add(path: string, data: Uint8Array | ArrayBuffer, options?: ZipAddOptions):
      Promise<{ name: string; method: 'store' | 'deflate' }>;
  /** Appends an entry made by zipEntry (the same bytes as `add` gives). */
  addEntry(entry: ZipEntry): { name: string; method: 'store' | 'deflate' };
  /** The archive; nothing may be added after it. */
  finish(): Blob;
  readonly count: number;
  /** Bytes of the archive so far, before the central directory. */
  readonly size: number;
}

/** A ZIP archive built as a stream of Blob parts, ZIP64 where it outgrows the 32-bit fields. */
export function zipWriter(): ZipWriter;
