// Opening a long conversation in the page: the time from the click on its row to the first
// painted frame that shows its newest message, in headless Chromium against the stand-in core
// (tests/ui/fake_core.mjs), with a fresh page for every run so each open is the first; then the
// time from one new message's patch to its painted bubble in that open conversation.
// Usage: node bench/chat_open.mjs [--runs N] [--messages N]
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const GOAL_MS = 100;
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? Number.parseInt(args[at + 1], 10) || fallback : fallback;
};
const runs = option("--runs", 7);
const count = option("--messages", 10_000);

// The browser tests' own pieces: the launch flags, the stand-in and its samples.
const { launchChromium } = await import(join(repo, "tests/ui/chromium.mjs"));
const { buildPage, removeBuild, startFakeCore } = await import(join(repo, "tests/ui/fake_core.mjs"));
const { PEOPLE, longThread } = await import(join(repo, "tests/ui/tools/chat_sample.mjs"));

const peer = PEOPLE[0];
const thread = longThread(peer, count);
const outdir = buildPage();
const browser = await launchChromium();
const times = [];
const appends = [];
try {
  const core = await startFakeCore({
    outdir,
    app: { phase: "app", pinReady: true, tab: "messages" },
    chat: { threads: { [peer]: thread, [PEOPLE[1]]: longThread(PEOPLE[1], 50) } },
  });
  try {
    for (let run = 0; run < runs; run++) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: "fr-FR" });
      const page = await context.newPage();
      page.on("crash", () => console.error(`page crashed in run ${run}`));
      page.on("pageerror", (error) => console.error(error.message));
      await page.goto(core.url);
      await page.waitForSelector(`.conv-row[data-key="${peer}"]`, { timeout: 30_000 });
      await page.waitForTimeout(300);
      const ms = await page.evaluate(
        ([key, id]) =>
          new Promise((done) => {
            const start = performance.now();
            document.querySelector(`.conv-row[data-key="${key}"]`).click();
            // The frame after the one that drew the newest bubble has been painted.
            const afterPaint = () => requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
            const check = () => (document.querySelector(`[data-msg="${id}"]`) ? afterPaint() : requestAnimationFrame(check));
            queueMicrotask(check);
          }),
        [peer, core.state.useChat.threads[peer].at(-1).id],
      );
      times.push(ms);
      // One message arriving in the open conversation: from its patch to the painted bubble.
      for (let n = 0; n < 5; n++) {
        const waiting = page.evaluate(
          () =>
            new Promise((done) => {
              const off = window.vestrelBridge.on("state", (message) => {
                const id = message.store === "useChat" && Array.isArray(message.patch) ? message.patch[0]?.value?.id : undefined;
                if (typeof id !== "string") return;
                off();
                const start = performance.now();
                const afterPaint = () => requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
                const check = () => (document.querySelector(`[data-msg="${id}"]`) ? afterPaint() : requestAnimationFrame(check));
                queueMicrotask(check);
              });
            }),
        );
        await page.waitForTimeout(50);
        core.receive(peer, { text: `arrivée ${n}`, viewed: true });
        appends.push(await waiting);
      }
      await context.close();
    }
  } finally {
    await core.close();
  }
} finally {
  await browser.close();
  removeBuild(outdir);
}
const middle = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const round = (ms) => Math.round(ms * 10) / 10;
const median = middle(times);
console.log(
  JSON.stringify({
    benchmark: "open a conversation in the page",
    messages: count,
    runs,
    medianMs: round(median),
    maxMs: round(Math.max(...times)),
    goalMs: GOAL_MS,
    met: median < GOAL_MS,
    appendMedianMs: round(middle(appends)),
  }),
);
