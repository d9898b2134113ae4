// The page's one bridge to its workers: a pool that runs one job at a time on each worker,
// most urgent first, and hands each job's result back as a promise. Jobs about to decode a
// large image ask for room first (worker.js), and wait while others hold the pixel budget.

export const priority = { view: 0, visible: 1, background: 2 };
const jobsPerWorker = 1;

export function workerPool(module, { assets = {}, workerCount, pixelBudget }) {
    const idle = [];
    // First in, first out, taken from `head` on (shift() is slow on long arrays).
    const queues = [0, 1, 2].map(() => ({ jobs: [], head: 0 }));
    const running = new Map();
    const waiting = []; // jobs asking for room, first come first served
    let nextId = 1;
    let queued = 0;
    let reserved = 0;
    let idleWaiters = [];
    const workerURL = assets.workerURL ?? new URL('./worker.js', import.meta.url);

    function start() {
        const worker = new Worker(workerURL, { type: assets.workerType ?? 'module' });
        worker.onmessage = ({ data }) => (data.reserve ? ask(data.id, data.reserve) : finish(worker, data));
        worker.onerror = (e) => {
            e.preventDefault();
            const job = [...running.values()].find((j) => j.worker === worker);
            if (job) finish(worker, { id: job.id, ok: false, error: { message: e.message } });
        };
        return worker;
    }

    function ask(id, pixels) {
        const job = running.get(id);
        if (!job) return;
        job.asked = pixels;
        waiting.push(job);
        grant();
    }

    function grant() {
        while (waiting.length && (reserved === 0 || reserved + waiting[0].asked <= pixelBudget)) {
            const job = waiting.shift();
            job.reserved = job.asked;
            reserved += job.reserved;
            job.worker.postMessage({ grant: job.id });
        }
    }

    function finish(worker, data) {
        const job = running.get(data.id);
        if (!job) return;
        running.delete(data.id);
        reserved -= job.reserved ?? 0;
        job.roundTrip = performance.now() - job.sent;
        idle.push(worker);
        if (data.ok) job.resolve({ ...data.result, times: data.times, roundTrip: job.roundTrip });
        else job.reject(Object.assign(new Error(data.error.message), data.error));
        grant();
        pump();
    }

    function nextJob() {
        for (const queue of queues) {
            while (queue.head < queue.jobs.length) {
                const job = queue.jobs[queue.head++];
                if (queue.head > 4096 && queue.head * 2 > queue.jobs.length) {
                    queue.jobs = queue.jobs.slice(queue.head);
                    queue.head = 0;
                }
                if (job.queued !== queue) continue; // moved to a more urgent queue
                queued--;
                return job;
            }
        }
        return null;
    }

    // Files go as their bytes, read here (a batch's files at once) and transferred. Reading
    // them in the workers was tried: Chromium reads a File three times slower there (a folder of
    // 14,000 sprites decoded in 11 to 13 s against 4.3 s).
    async function send(job) {
        const message = { id: job.id, op: job.op, ...job.message };
        const transfer = [];
        const read = async (f) => {
            if (!(f instanceof Blob)) return f;
            const bytes = new Uint8Array(await f.arrayBuffer());
            transfer.push(bytes.buffer);
            return bytes;
        };
        try {
            for (const key of ['file', 'like']) if (message[key] instanceof Blob) message[key] = await read(message[key]);
            if (message.files) message.files = await Promise.all(message.files.map(read));
        } catch (e) {
            finish(job.worker, { id: job.id, ok: false, error: { message: `could not read the file (${e.message})` } });
            return;
        }
        job.worker.postMessage(message, transfer);
    }

    function pump() {
        while (idle.length) {
            const job = nextJob();
            if (!job) break;
            job.queued = null;
            if (job.wanted && !job.wanted()) {
                job.reject(Object.assign(new Error('no longer wanted'), { cancelled: true }));
                continue;
            }
            const worker = idle.pop();
            job.worker = worker;
            job.sent = performance.now();
            running.set(job.id, job);
            send(job);
        }
        if (!running.size && !queued) {
            for (const resolve of idleWaiters) resolve();
            idleWaiters = [];
        }
    }

    // `message` holds the job's fields; `wanted()`, asked when a worker is free, lets a job that
    // nobody waits for any more be dropped unrun.
    function run(op, message, { urgency = priority.visible, wanted } = {}) {
        let job;
        const promise = new Promise((resolve, reject) => {
            job = { id: nextId++, op, message, wanted, resolve, reject, urgency };
        });
        job.queued = queues[urgency];
        queues[urgency].jobs.push(job);
        queued++;
        pump();
        promise.job = job;
        return promise;
    }

    // Moves a queued job up to `urgency`.
    function hurry(promise, urgency) {
        const job = promise?.job;
        if (!job || !job.queued || job.urgency <= urgency) return;
        job.urgency = urgency;
        job.queued = queues[urgency];
        queues[urgency].jobs.push(job);
        pump();
    }

    function whenIdle() {
        return new Promise((resolve) => {
            idleWaiters.push(resolve);
            pump();
        });
    }

    const workers = Array.from({ length: workerCount }, start);
    const ready = Promise.all(
        workers.map(
            (worker) =>
                new Promise((resolve, reject) => {
                    const job = { id: nextId++, resolve: () => resolve(worker), reject, worker };
                    job.sent = performance.now();
                    running.set(job.id, job);
                    worker.postMessage({ id: job.id, op: 'init', wasm: module });
                }),
        ),
    );
    // Each worker is given its next job before it has sent back the last one: it never waits
    // for the page's thread (busy with results) to send it work, and one job's decoding fills
    // the time another awaits its deflate.
    ready.then(() => {
        for (let slot = 1; slot < jobsPerWorker; slot++) idle.push(...workers);
        pump();
    }, () => {});
    return { ready, run, hurry, whenIdle, size: workerCount };
}
