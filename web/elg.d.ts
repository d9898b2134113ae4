// ELG images in JavaScript: libelg as WebAssembly, with PNG written and read by the module.

/** Every failure: `status` names it, as the library's status texts do ("truncated header",
 * "unsupported type/depth", "image too large", "buffer too small", "invalid argument"), or
 * "invalid PNG" and "out of memory"; `message` is the status, then any detail. */
export class ElgError extends Error {
    readonly status: string;
    /** The header fields that could be read, where a header was the trouble. */
    readonly info?: ElgInfo;
}

/** Loads the wasm (by default elg.wasm beside this module) once; later calls return at once. */
export function init(source?: URL | string | ArrayBuffer | ArrayBufferView | WebAssembly.Module): Promise<void>;

type Bytes = Uint8Array | Uint8ClampedArray | ArrayBuffer | ArrayBufferView;

export interface ElgInfo {
    /** 0 short header, 1 or 2 long header form */
    form: number;
    /** byte 3 of the file */
    typeDepth: number;
    /** bits per pixel: 24 or 32 */
    depth: number;
    width: number;
    height: number;
    /** long forms; 0 for the short header */
    aux1: number;
    aux2: number;
    /** form 2: the chunks passed over before the payload */
    chunkCount: number;
    /** may lie at or past the end of the file, with payloadSize 0 */
    payloadOffset: number;
    payloadSize: number;
    /** form 2: each chunk of the list, as far as the file holds it (readInfo only) */
    chunks?: ElgChunk[];
}

export interface ElgChunk {
    /** 1 to 255 */
    id: number;
    /** the chunk's length field: its body's bytes and the field's own 4 */
    length: number;
    /** the body runs past the end of the file; bodySize counts what is there */
    cut: boolean;
    /** of the chunk's id byte in the file */
    offset: number;
    /** the body is the bodySize bytes at bodyOffset of the file */
    bodyOffset: number;
    bodySize: number;
}

/** The header of an ELG file. */
export function readInfo(bytes: Bytes): ElgInfo;

export interface PlaneReport {
    /** full: the codes filled the plane; terminator: one came first; end-of-data: the stream ran
     * out first; damaged: a code runs past the data or copies what is not yet decoded */
    stop: 'full' | 'terminator' | 'end-of-data' | 'damaged';
    /** pixels (colour) or bytes (alpha) decoded */
    decoded: number;
    /** offset in the file of the byte where decoding stopped */
    stopOffset: number;
}

export interface DecodeOptions {
    /** byte order of each pixel; 'RGBA' by default */
    layout?: 'RGBA' | 'BGRA';
    /** last row first */
    bottomUp?: boolean;
    /** refuse images of more pixels; 0 (the default): no limit. A whole number from 0: anything
     * else throws a TypeError */
    maxPixels?: number;
    /** a 24-bit image: alpha 255 in every pixel, those no code reaches included */
    opaque?: boolean;
}

export interface DecodeIntoOptions<Out extends Uint8ClampedArray | Uint8Array> extends DecodeOptions {
    /** the caller's buffer of exactly width * height * 4 bytes (size it by readInfo), filled
     * and handed back as `pixels`: no new array for each image */
    out: Out;
}

export interface Decoded<Pixels extends Uint8ClampedArray | Uint8Array = Uint8ClampedArray> {
    width: number;
    height: number;
    depth: number;
    /** width * height * 4 bytes, straight alpha; RGBA pixels make an ImageData as they are */
    pixels: Pixels;
    /** where each plane stopped (alpha all zero for a 24-bit image); pixels no code reached are 0 */
    report: { color: PlaneReport; alpha: PlaneReport };
}

/** Decodes an ELG file; a damaged or short stream decodes as far as it goes (see `report`). */
export function decode<Out extends Uint8ClampedArray | Uint8Array>(bytes: Bytes, options: DecodeIntoOptions<Out>): Decoded<Out>;
export function decode(bytes: Bytes, options?: DecodeOptions): Decoded;

export interface EncodeOptions {
    /** 1 fastest ... 9 smallest; 0: the default (3) */
    level?: number;
    /** 24, 32, or 0 (the default): 24 when every pixel is opaque */
    depth?: 0 | 24 | 32;
    /** 0 short header (the default), 1 or 2 long form */
    form?: 0 | 1 | 2;
    /** long forms: 0 to 65535 */
    aux1?: number;
    aux2?: number;
    /** an ELG file whose header form, bytes 0-2, aux1, aux2 and chunk list the new file keeps */
    like?: Bytes;
    /** byte order of the pixels given; 'RGBA' by default */
    layout?: 'RGBA' | 'BGRA';
    /** the pixels' last row comes first */
    bottomUp?: boolean;
}

/** Encodes width * height pixels (tight rows of 4 bytes a pixel, straight alpha) into an ELG file. */
export function encode(rgba: Bytes, width: number, height: number, options?: EncodeOptions): Uint8Array;
/**
 * The library's rule for an edit written with the header of its original (`like`): the depth
 * asked for, else the original's (else 0: encode's own choice), and whether that drops alpha.
 */
export function editDepth(rgba: Bytes, width: number, height: number, options?: EncodeOptions): { depth: number; alphaDropped: boolean };

/** CRC-32 (the PNG and ZIP one) of `bytes`, continuing from `crc` (0 to start). */
export function crc32(bytes: Uint8Array, crc?: number): number;

/** A PNG file of RGBA pixels, exact: 8-bit RGBA for depth 32, RGB for 24; by default RGB when
 * every pixel is opaque. Deflated by the wasm once init() has resolved, by the platform's
 * CompressionStream before. */
export function toPNG(rgba: Bytes, width: number, height: number, options?: { depth?: 24 | 32 }): Promise<Uint8Array>;

/** Reads a PNG file (any colour type and bit depth, interlaced or not) into 8-bit RGBA. The size
 * and maxPixels are checked before anything is inflated or allocated, and the image data are
 * inflated no further than the rows need: every failure is an ElgError. */
export function fromPNG(bytes: Bytes, options?: { maxPixels?: number }): Promise<{ width: number; height: number; pixels: Uint8ClampedArray; warning: string }>;

/** Whether the file's first bytes are an ELG file's: the library's one rule (elg_plausible). */
export function plausible(bytes: Bytes): boolean;

/** What the file's first bytes say it is. */
export function fileKind(bytes: Bytes): 'ELG' | 'PNG' | 'BMP' | 'JPEG' | 'GIF' | 'WebP' | 'TIFF' | 'QOI' | string | null;

/** elgtool's words for bytes it does not read as ELG ("not an ELG file: it starts like a PNG",
 * "truncated header", ...); '' for plausible bytes. */
export function refusalText(bytes: Bytes): string;

/** How a plane of decode's report ended, as elgtool info says it ("filled", "ran out at byte 12
 * after 3 of 16 pixels"), for an image of `total` pixels. */
export function planeEndText(plane: PlaneReport, total: number): string;

/** Whether the plane's ending is a fault: its stream ran out or met a damaged code. */
export function isFault(plane: PlaneReport): boolean;

/** The warnings of a decode in elgtool's words, colour first: one line for each plane whose
 * stream ran out or met a damaged code ("colour plane ran out at byte 12 after 3 of 16 pixels"). */
export function faultLines(image: { width: number; height: number; depth: number; report: { color: PlaneReport; alpha: PlaneReport } }): string[];

/** The bytes of the header with its chunk list (where the payload begins); 0 while `bytes` end
 * inside it, -1 when no more bytes can complete it. */
export function headerSize(bytes: Bytes): number;

/** The most payload bytes that decoding a width x height image of `depth` bits can read. */
export function payloadBound(width: number, height: number, depth: number): number;
