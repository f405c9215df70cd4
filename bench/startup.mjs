// Cold start of the desktop program: time from process start to the page's first painted frame
// and to the first interactive screen, on a fresh data folder each run; the whole program's
// resident memory after a minute idle; the size of the page bundle.
// With --heavy, each run starts on a copy of a long-used profile (20 000 private messages in 200
// conversations, 5 000 notes, 300 people, made once by bench/heavy_profile behind a random code):
// cold start to the lock screen, then from submitting the code to the conversation list painted
// whole and to the program answering again, and the memory of every process after a quiet period,
// each run, with medians.
// Run it through bench/startup (a display and a session bus are needed).
// Usage: node bench/startup.mjs [PROGRAM] [--quick] [--runs N] [--idle SECONDS] [--heavy [--maker TOOL]]
//   PROGRAM   the desktop program (default: build/src/main/vestrel in this checkout)
//   --quick   skip the idle memory figure
//   --heavy   the long-used profile instead of a first start
//   --maker   the profile maker (default: build/bench/heavy_profile in this checkout)
//   --web-flags "…"  more web engine flags, to compare settings
import { spawn, spawnSync } from "node:child_process";
import { cpSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { randomInt } from "node:crypto";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const GOALS = { firstPaintMs: 1000, interactiveMs: 1500, bundleJsBytes: 400 * 1024, idlePssKb: 350 * 1024 };
// The conversation list shows at most this many rows (the page's LIST_MAX).
const LIST_ROWS = Number(/export const LIST_MAX = (\d+)/.exec(readFileSync(join(repo, "client/ui/src/app/messages/logic.ts"), "utf8"))?.[1] ?? 60);
// The program answers again once the page's loop and a call to the core each come back within this.
const ANSWER_MS = 50;
const ENTRY = "vestrel://app/";
const RUN_TIMEOUT_MS = 120000;
const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
].join(" ");

function parseArgs(argv) {
  const options = {
    program: join(repo, "build/src/main/vestrel"),
    maker: join(repo, "build/bench/heavy_profile"),
    quick: false,
    heavy: false,
    runs: 5,
    idleSeconds: 60,
  };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === "--quick") options.quick = true;
    else if (arg === "--runs") options.runs = Math.max(1, Number.parseInt(argv[++i], 10) || 5);
    else if (arg === "--idle") options.idleSeconds = Math.max(0, Number.parseInt(argv[++i], 10) || 0);
    else if (arg === "--heavy") options.heavy = true;
    else if (arg === "--maker") options.maker = resolve(argv[++i]);
    else if (arg === "--web-flags") options.webFlags = argv[++i];
    else if (arg === "--help" || arg === "-h") {
      console.log("usage: bench/startup [PROGRAM] [--quick] [--runs N] [--idle SECONDS] [--heavy [--maker TOOL]] [--web-flags \"…\"]");
      process.exit(0);
    } else options.program = resolve(arg);
  }
  return options;
}

// The `ws` client from one of the test folders' packages.
function loadWebSocket() {
  for (const folder of ["tests/ui", "tests/fixtures/relay"]) {
    const manifest = join(repo, folder, "package.json");
    if (!existsSync(join(repo, folder, "node_modules", "ws"))) continue;
    return createRequire(manifest)("ws");
  }
  throw new Error("the ws package is missing: run npm ci in tests/ui or tests/fixtures/relay");
}
const WebSocket = loadWebSocket();

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// The promise's value, or the fallback once ms have passed (the timer does not outlive the race).
function within(promise, ms, fallback) {
  let timer;
  const late = new Promise((done) => (timer = setTimeout(() => done(fallback), ms)));
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

async function findPage(port, deadline, exited) {
  while (Date.now() < deadline && !exited()) {
    try {
      const response = await fetch(`http://127.0.0.1:${port}/json`, { signal: AbortSignal.timeout(2000) });
      const targets = await response.json();
      const page = targets.find((t) => t.type === "page" && String(t.url).startsWith(ENTRY));
      if (page?.webSocketDebuggerUrl) return page.webSocketDebuggerUrl;
    } catch {
      // the debugging server is not up yet
    }
    await sleep(20);
  }
  throw new Error(exited() ? "the program ended before its page was up" : "the page did not come up in time");
}

// One devtools connection: Runtime.evaluate with a bounded wait.
async function connect(url) {
  const socket = new WebSocket(url, { perMessageDeflate: false });
  await new Promise((done, fail) => {
    socket.once("open", done);
    socket.once("error", fail);
  });
  let nextId = 1;
  const waiting = new Map();
  socket.on("message", (data) => {
    const message = JSON.parse(String(data));
    const pending = waiting.get(message.id);
    if (!pending) return;
    waiting.delete(message.id);
    pending(message);
  });
  socket.on("close", () => {
    for (const pending of waiting.values()) pending({ error: { message: "closed" } });
    waiting.clear();
  });
  async function evaluate(expression, timeoutMs) {
    const id = nextId++;
    const answer = new Promise((done) => waiting.set(id, done));
    socket.send(JSON.stringify({ id, method: "Runtime.evaluate", params: { expression, awaitPromise: true, returnByValue: true } }));
    const message = await within(answer, timeoutMs, { error: { message: "timeout" } });
    waiting.delete(id);
    if (message.error) throw new Error(message.error.message);
    if (message.result.exceptionDetails) throw new Error(message.result.exceptionDetails.text);
    return message.result.result.value;
  }
  return { evaluate, close: () => socket.terminate() };
}

// Resolves in the page, with the page's clock, once a screen other than the boot screen is drawn
// and the first state has come over the bridge.
const INTERACTIVE = `new Promise((done) => {
  const root = document.documentElement;
  const check = () => {
    if (root.dataset.ready !== "1") return false;
    const screen = document.querySelector("[data-screen]:not([data-screen=boot])");
    if (!screen) return false;
    // The time the frame holding the screen is produced.
    requestAnimationFrame(() => setTimeout(() => done({ at: Date.now(), screen: screen.dataset.screen }), 0));
    return true;
  };
  if (check()) return;
  const watch = new MutationObserver(() => { if (check()) watch.disconnect(); });
  watch.observe(root, { attributes: true, childList: true, subtree: true });
})`;

// The paint entries, once the first contentful paint is recorded (the entries come in after the
// frame is presented, a moment after the screen is drawn).
const PAINTS = `new Promise((done) => {
  const answer = () => done({
    origin: performance.timeOrigin,
    paints: performance.getEntriesByType("paint").map((e) => ({ name: e.name, startTime: e.startTime })),
  });
  const painted = () => performance.getEntriesByType("paint").some((e) => e.name === "first-contentful-paint");
  if (painted()) return answer();
  new PerformanceObserver((list, observer) => {
    if (painted()) { observer.disconnect(); answer(); }
  }).observe({ type: "paint", buffered: true });
  setTimeout(answer, 15000);
})`;

// Types the code into the lock screen's field and submits the form as a person would; resolves
// with the page's time of the submission.
const unlockScript = (code) => `new Promise((done, fail) => {
  const input = document.querySelector("[data-screen=lock] input");
  if (!input) return fail(new Error("no code field on the lock screen"));
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  setValue.call(input, ${JSON.stringify(code)});
  input.dispatchEvent(new Event("input", { bubbles: true }));
  const submit = () => {
    const button = document.getElementById("lock-open");
    if (!button || button.disabled) return requestAnimationFrame(submit);
    const at = Date.now();
    button.click();
    done(at);
  };
  requestAnimationFrame(submit);
})`;

// Once the application's frame is drawn, goes to the conversations (as a person would) and
// resolves when every one of the \`conversations\` rows is painted: the page's times of the frame
// and of the full list (every row it shows).
const conversationsScript = (conversations) => `new Promise((done) => {
  const root = document.documentElement;
  let frameAt = null;
  let asked = false;
  const painted = () => new Promise((next) => requestAnimationFrame(() => setTimeout(() => next(Date.now()), 0)));
  const check = () => {
    const frame = document.querySelector("[data-screen=app]");
    if (!frame) return false;
    if (frameAt === null) {
      frameAt = 0;
      painted().then((at) => (frameAt = at));
    }
    if (!asked) {
      const tab = [...document.querySelectorAll("button[data-tab=messages]")].find((b) => b.offsetParent !== null);
      if (tab) {
        asked = true;
        tab.click();
      }
    }
    return document.querySelectorAll(".conv-pane .conv-row[data-key]").length >= ${conversations};
  };
  const finish = () => painted().then((at) => done({ frameAt: frameAt || at, listAt: at }));
  if (check()) return finish();
  const watch = new MutationObserver(() => {
    if (check()) {
      watch.disconnect();
      finish();
    }
  });
  watch.observe(root, { childList: true, subtree: true });
})`;

// The first moment the page's own loop and a call to the core both come back within ANSWER_MS:
// the program answers a person again.
const ANSWERING = `new Promise((done) => {
  const bridge = window.vestrelBridge;
  const probe = async () => {
    const start = Date.now();
    const loop = new Promise((next) => setTimeout(() => next(Date.now() - start), 0));
    await bridge.call("look.state", {});
    const core = Date.now() - start;
    const page = await loop;
    if (core <= ${ANSWER_MS} && page <= ${ANSWER_MS}) return done({ at: Date.now() });
    setTimeout(probe, 10);
  };
  probe();
})`;

function runEnv(port, dataDir, webFlags) {
  return {
    ...process.env,
    QT_QPA_PLATFORM: "xcb",
    VESTREL_DATA_DIR: dataDir,
    VESTREL_ENDPOINTS: join(repo, "tests/fixtures/offline-endpoints.json"),
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    QTWEBENGINE_DISABLE_SANDBOX: "1",
    QTWEBENGINE_CHROMIUM_FLAGS: webFlags ? `${CHROMIUM_FLAGS} ${webFlags}` : CHROMIUM_FLAGS,
    LIBGL_ALWAYS_SOFTWARE: "1",
  };
}

// The program and its web engine processes: the process group plus every descendant.
function programProcesses(rootPid) {
  const table = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      table.set(Number(name), { ppid: Number(fields[1]), pgid: Number(fields[2]) });
    } catch {
      // the process ended while listing
    }
  }
  const members = new Set([...table].filter(([, p]) => p.pgid === rootPid).map(([pid]) => pid));
  members.add(rootPid);
  for (let grown = true; grown; ) {
    grown = false;
    for (const [pid, p] of table) {
      if (!members.has(pid) && members.has(p.ppid)) {
        members.add(pid);
        grown = true;
      }
    }
  }
  return [...members].filter((pid) => table.has(pid));
}

function memoryOf(rootPid) {
  let rssKb = 0;
  let pssKb = 0;
  const processes = [];
  for (const pid of programProcesses(rootPid)) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, "utf8");
      const rss = Number(/^VmRSS:\s+(\d+)/m.exec(status)?.[1] ?? 0);
      const name = /^Name:\s+(.*)$/m.exec(status)?.[1] ?? "?";
      let pss = 0;
      try {
        pss = Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))?.[1] ?? 0);
      } catch {
        // no smaps_rollup on this kernel
      }
      rssKb += rss;
      pssKb += pss;
      processes.push({ pid, name, rssKb: rss });
    } catch {
      // the process ended while reading
    }
  }
  return { rssKb, pssKb, processes };
}

async function stopGroup(child) {
  const ended = new Promise((done) => (child.exitCode !== null || child.signalCode !== null ? done() : child.once("exit", done)));
  const signal = (name) => {
    try {
      process.kill(-child.pid, name);
    } catch {
      // the group is gone
    }
  };
  signal("SIGTERM");
  if (!(await within(ended.then(() => true), 5000, false))) signal("SIGKILL");
  await within(ended, 5000);
  signal("SIGKILL"); // web engine processes left behind
}

async function oneRun(program, { idleSeconds, heavy, webFlags }) {
  const dataDir = heavy?.inPlace ? heavy.folder : mkdtempSync(join(tmpdir(), "vestrel-startup-"));
  if (heavy && !heavy.inPlace) cpSync(heavy.folder, dataDir, { recursive: true });
  const port = await freePort();
  let exited = false;
  const spawnedAt = Date.now();
  const child = spawn(program, [], { env: runEnv(port, dataDir, webFlags), detached: true, stdio: ["ignore", "ignore", "pipe"] });
  let errors = "";
  child.stderr.on("data", (chunk) => (errors = (errors + chunk).slice(-4000)));
  child.once("exit", () => (exited = true));
  child.once("error", () => (exited = true));
  const deadline = spawnedAt + RUN_TIMEOUT_MS;
  let page;
  try {
    const url = await findPage(port, deadline, () => exited);
    page = await connect(url);
    // The target may be found before its document: a context torn down by the navigation is retried.
    let interactive;
    while (!interactive) {
      if (Date.now() > deadline || exited) throw new Error("the page did not become interactive in time");
      try {
        interactive = await page.evaluate(INTERACTIVE, Math.max(1000, deadline - Date.now()));
      } catch (error) {
        if (/timeout|closed/.test(error.message)) throw error;
        await sleep(20);
      }
    }
    const { origin, paints } = await page.evaluate(PAINTS, 20000);
    const at = (name) => {
      const entry = paints.find((e) => e.name === name);
      return entry ? origin + entry.startTime - spawnedAt : null;
    };
    const result = {
      firstPaintMs: at("first-paint"),
      firstContentfulPaintMs: at("first-contentful-paint"),
      interactiveMs: interactive.at - spawnedAt,
      navigationMs: origin - spawnedAt,
      screen: interactive.screen,
    };
    if (heavy) {
      if (interactive.screen !== "lock") throw new Error(`the heavy profile opened on ${interactive.screen}, not the lock screen`);
      const submittedAt = await page.evaluate(unlockScript(heavy.code), 20000);
      const { frameAt, listAt } = await page.evaluate(conversationsScript(heavy.conversations), RUN_TIMEOUT_MS);
      const answered = await page.evaluate(ANSWERING, RUN_TIMEOUT_MS);
      result.unlock = {
        appPaintMs: frameAt - submittedAt,
        listPaintMs: listAt - submittedAt,
        answeringMs: answered.at - submittedAt,
      };
    }
    if (idleSeconds > 0) {
      await sleep(idleSeconds * 1000);
      if (exited) throw new Error("the program ended while idle");
      result.memory = memoryOf(child.pid);
    }
    return result;
  } catch (error) {
    throw new Error(`${error.message}${errors ? `\n--- program's error output ---\n${errors}` : ""}`);
  } finally {
    page?.close();
    await stopGroup(child);
    if (!heavy?.inPlace) rmSync(dataDir, { recursive: true, force: true });
  }
}

function bundleSizes() {
  const outdir = mkdtempSync(join(tmpdir(), "vestrel-bundle-"));
  try {
    const built = spawnSync(process.execPath, [join(repo, "client/ui/build.mjs"), "--outdir", outdir], { encoding: "utf8" });
    if (built.status !== 0) throw new Error(`the page build failed:\n${built.stderr}`);
    const sum = (ending) =>
      readdirSync(outdir)
        .filter((name) => name.endsWith(ending))
        .reduce((total, name) => total + statSync(join(outdir, name)).size, 0);
    return { jsBytes: sum(".js"), cssBytes: sum(".css") };
  } finally {
    rmSync(outdir, { recursive: true, force: true });
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const summary = (values) => {
  const known = values.filter((v) => typeof v === "number");
  return known.length ? { min: Math.min(...known), median: median(known), max: Math.max(...known) } : null;
};
const verdict = (value, goal) => (value === null || value === undefined ? "n/a" : value < goal ? "ok" : "OVER");

async function main() {
  const options = parseArgs(process.argv.slice(2));
  if (!existsSync(options.program)) throw new Error(`no program at ${options.program}`);
  if (!process.env.DISPLAY) throw new Error("no display: run through bench/startup (xvfb-run)");

  const heavy = options.heavy ? makeHeavyProfile(options.maker) : null;
  try {
    if (heavy) {
      // The profile was opened before, as a used one has been: its web storage exists.
      await oneRun(options.program, { idleSeconds: 0, heavy: { ...heavy, inPlace: true }, webFlags: options.webFlags });
      console.error("warm-up run on the profile itself: done");
    }
    const runs = [];
    for (let i = 0; i < options.runs; i++) {
      // With the heavy profile every run counts its memory, for a median.
      const measureMemory = !options.quick && (heavy || i === options.runs - 1);
      const run = await oneRun(options.program, {
        idleSeconds: measureMemory ? options.idleSeconds : 0,
        heavy,
        webFlags: options.webFlags,
      });
      const shown = (v) => (v === null || v === undefined ? "n/a" : `${Math.round(v)} ms`);
      const unlocked = run.unlock
        ? `; unlock to list ${shown(run.unlock.listPaintMs)}, answering ${shown(run.unlock.answeringMs)}`
        : "";
      const memory = run.memory ? `; ${(run.memory.pssKb / 1024).toFixed(0)} MiB PSS` : "";
      console.error(
        `run ${i + 1}/${options.runs}: first paint ${shown(run.firstPaintMs)}, interactive ${shown(run.interactiveMs)} (${run.screen})${unlocked}${memory}`,
      );
      runs.push(run);
    }
    report(options, runs, heavy);
  } finally {
    if (heavy) rmSync(heavy.folder, { recursive: true, force: true });
  }
}

// The long-used profile, made once for the whole benchmark behind a code of this run.
function makeHeavyProfile(maker) {
  if (!existsSync(maker)) throw new Error(`no profile maker at ${maker}: build the heavy_profile target`);
  const folder = mkdtempSync(join(tmpdir(), "vestrel-heavy-"));
  const code = String(randomInt(100000, 1000000));
  const started = Date.now();
  const made = spawnSync(maker, ["--data", folder, "--code", code], {
    encoding: "utf8",
    env: { ...process.env, VESTREL_ENDPOINTS: join(repo, "tests/fixtures/offline-endpoints.json") },
    timeout: 600000,
  });
  if (made.status !== 0) {
    rmSync(folder, { recursive: true, force: true });
    throw new Error(`the heavy profile could not be made:\n${made.stderr}${made.stdout}`);
  }
  const counts = JSON.parse(made.stdout.trim().split("\n").pop());
  console.error(
    `heavy profile: ${counts.messages} messages in ${counts.conversations} conversations, ${counts.notes} notes, ` +
      `${counts.people} people, made in ${((Date.now() - started) / 1000).toFixed(1)} s`,
  );
  return { folder, code, conversations: Math.min(counts.conversations, LIST_ROWS), counts };
}

function report(options, runs, heavy) {
  const firstPaint = summary(runs.map((r) => r.firstPaintMs));
  const firstContentfulPaint = summary(runs.map((r) => r.firstContentfulPaintMs));
  const interactive = summary(runs.map((r) => r.interactiveMs));
  const navigation = summary(runs.map((r) => r.navigationMs));
  const measured = runs.filter((r) => r.memory);
  // The run of median PSS stands for the memory.
  const memory = measured.length
    ? [...measured].sort((a, b) => a.memory.pssKb - b.memory.pssKb)[Math.floor((measured.length - 1) / 2)].memory
    : null;
  const pss = summary(measured.map((r) => r.memory.pssKb / 1024));
  const unlock = heavy && {
    appPaint: summary(runs.map((r) => r.unlock?.appPaintMs)),
    listPaint: summary(runs.map((r) => r.unlock?.listPaintMs)),
    answering: summary(runs.map((r) => r.unlock?.answeringMs)),
  };
  const bundle = bundleSizes();

  const ms = (s, key) => (s ? `${Math.round(s[key])}`.padStart(7) : "    n/a");
  const line = (label, s, goal) =>
    `${label.padEnd(26)}${ms(s, "min")}${ms(s, "median")}${ms(s, "max")}   ${goal ? `< ${goal} ms ${verdict(s?.median, goal)}` : ""}`;
  console.log(`cold start of ${options.program}, ${runs.length} runs (ms since process start)`);
  console.log(`${"".padEnd(26)}${"min".padStart(7)}${"median".padStart(7)}${"max".padStart(7)}   goal`);
  console.log(line("page navigation start", navigation));
  console.log(line("first paint", firstPaint, GOALS.firstPaintMs));
  console.log(line("first contentful paint", firstContentfulPaint));
  console.log(line("interactive", interactive, GOALS.interactiveMs));
  if (unlock) {
    const { counts } = heavy;
    console.log(
      `heavy profile (${counts.messages} messages, ${counts.conversations} conversations, ${counts.notes} notes, ` +
        `${counts.people} people): ms since the code was submitted`,
    );
    console.log(line("application painted", unlock.appPaint));
    console.log(line("conversation list painted", unlock.listPaint));
    console.log(line("answering again", unlock.answering));
  }
  if (pss && measured.length > 1) {
    const mib = (key) => `${pss[key].toFixed(0)}`.padStart(7);
    console.log(
      `${"idle PSS (MiB)".padEnd(26)}${mib("min")}${mib("median")}${mib("max")}   < ${GOALS.idlePssKb / 1024} MiB ${verdict(pss.median, GOALS.idlePssKb / 1024)}`,
    );
  }
  if (memory) {
    const names = memory.processes.map((p) => `${p.name} ${Math.round(p.rssKb / 1024)}`).join(", ");
    console.log(
      `resident memory after ${options.idleSeconds} s idle: ${(memory.rssKb / 1024).toFixed(1)} MiB RSS summed ` +
        `(${(memory.pssKb / 1024).toFixed(1)} MiB PSS) over ${memory.processes.length} processes: ${names}`,
    );
  } else {
    console.log("resident memory: skipped (--quick)");
  }
  const kb = (bytes) => (bytes / 1024).toFixed(1);
  console.log(
    `page bundle: app JS ${kb(bundle.jsBytes)} KiB (< ${GOALS.bundleJsBytes / 1024} KiB ${verdict(bundle.jsBytes, GOALS.bundleJsBytes)}), CSS ${kb(bundle.cssBytes)} KiB`,
  );
  const round = (s) => s && Object.fromEntries(Object.entries(s).map(([k, v]) => [k, Math.round(v)]));
  console.log(
    JSON.stringify({
      bench: "startup",
      runs: runs.length,
      firstPaintMs: round(firstPaint),
      firstContentfulPaintMs: round(firstContentfulPaint),
      interactiveMs: round(interactive),
      heavy: unlock && { ...heavy.counts, folder: undefined, pubkey: undefined, unlock: {
        appPaintMs: round(unlock.appPaint), listPaintMs: round(unlock.listPaint), answeringMs: round(unlock.answering) } },
      idlePssMiB: round(pss),
      idleMemory: memory && { seconds: options.idleSeconds, rssKb: memory.rssKb, pssKb: memory.pssKb, processes: memory.processes.length },
      bundle,
      goals: GOALS,
      met: {
        firstPaint: firstPaint ? firstPaint.median < GOALS.firstPaintMs : false,
        interactive: interactive ? interactive.median < GOALS.interactiveMs : false,
        bundleJs: bundle.jsBytes < GOALS.bundleJsBytes,
        idleMemory: pss ? pss.median < GOALS.idlePssKb / 1024 : false,
      },
    }),
  );
}

main().catch((error) => {
  console.error(`startup bench: ${error.message}`);
  process.exit(1);
});
