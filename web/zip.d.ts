/** CRC-32 (the ZIP and PNG one) of `bytes`, continuing from `crc` (0 to start). */
export { crc32 } from './elg.js';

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

export interface ZipWriter {
  /** Adds one file; names are UTF-8, folders follow from the slashes in `path`. */
  add(path: string, data: Uint8Array | ArrayBuffer, options?: ZipAddOptions):
      Promise<{ name: string; method: 'store' | 'deflate' }>;
  /** The archive; nothing may be added after it. */
  finish(): Blob;
  readonly count: number;
  /** Bytes of the archive so far, before the central directory. */
  readonly size: number;
}

/** A ZIP archive built in memory, ZIP64 where it outgrows the 32-bit fields. */
export function zipWriter(): ZipWriter;
