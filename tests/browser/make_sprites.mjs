// Writes a tree of generated sprites as ELG files, for the page's tests and its benchmark:
//   node make_sprites.mjs WEB_FOLDER OUT_FOLDER COUNT
// COUNT sprites of 32 to 72 pixels a side (most 72), with alpha, in folders of a few to a few
// dozen files (units/<side>/<unit>/<unit>-<action>-<n>.elg), made by the module's encoder.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

export async function makeSprites(web, out, count) {
    const { init, encode } = await import(pathToFileURL(join(resolve(web), 'elg.js')).href);
    await init();
    let seed = 12345;
    const random = () => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 8) / 2 ** 24;
    const sides = ['loyal', 'rebels', 'undead', 'drakes', 'knalgans', 'northerners'];
    const units = ['archer', 'spearman', 'mage', 'cavalryman', 'bowman-elder', 'skeleton', 'ghoul', 'fighter', 'thunderer', 'grunt', 'troll-whelp', 'wolf-rider'];
    const actions = ['idle', 'attack-bow', 'attack-melee', 'defend', 'die', 'move'];
    const paths = [];
    for (let n = 0; paths.length < count; n++) {
        const side = sides[n % sides.length];
        const unit = `${units[Math.floor(n / sides.length) % units.length]}${n >= sides.length * units.length ? `-${Math.floor(n / (sides.length * units.length))}` : ''}`;
        const frames = 2 + Math.floor(random() * 10);
        for (let f = 0; f < frames && paths.length < count; f++) {
            const action = actions[f % actions.length];
            paths.push(join('units', side, unit, `${unit}-${action}-${f}.elg`));
        }
    }
    for (const [i, path] of paths.entries()) {
        const w = random() < 0.7 ? 72 : 32 + 8 * Math.floor(random() * 5);
        const h = w;
        const px = new Uint8Array(w * h * 4);
        const hue = [random() * 255, random() * 255, random() * 255];
        const cx = w / 2 + (random() - 0.5) * 6, cy = h / 2 + (random() - 0.5) * 6, r = w * (0.25 + random() * 0.15);
        for (let y = 0; y < h; y++) {
            for (let x = 0; x < w; x++) {
                const o = (y * w + x) * 4;
                const d = Math.hypot(x - cx, (y - cy) * 0.8);
                const body = d < r, edge = d >= r && d < r + 1.5, head = Math.hypot(x - cx, y - (cy - r)) < r * 0.45;
                if (body || head) {
                    const shade = 0.6 + 0.4 * Math.sin((x + y + i) / 5);
                    px.set([hue[0] * shade, hue[1] * shade, hue[2] * shade, 255], o);
                } else if (edge) {
                    px.set([20, 20, 30, 255], o);
                } else if (y > cy + r && y < cy + r + 4 && Math.abs(x - cx) < r) {
                    px.set([0, 0, 0, 90], o); // a shadow, half transparent
                }
            }
        }
        const file = join(out, path);
        mkdirSync(join(file, '..'), { recursive: true });
        writeFileSync(file, encode(px, w, h));
    }
    return paths;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
    const [web, out, count] = process.argv.slice(2);
    if (!web || !out || !count) {
        console.error('usage: node make_sprites.mjs WEB_FOLDER OUT_FOLDER COUNT');
        process.exit(2);
    }
    const paths = await makeSprites(web, out, Number(count));
    console.log(`${paths.length} sprites in ${out}`);
}
