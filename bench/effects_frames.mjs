// Frames while effects play: in headless Chromium against the stand-in core, with a 60-message
// conversation open, each effect is received in turn and the page's frames are timed until it
// is over; then three bubbles vanish at once. A frame's time is the gap between two successive
// animation frames (the performance timeline's frame boundaries as the page sees them); long
// animation frames the engine reports are counted too. A plain text arriving is measured the same
// way first, as the reference of the machine's own frames.
// Usage: node bench/effects_frames.mjs [--runs N]
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const EFFECT_GOAL_MS = 20;
const DUST_GOAL_MS = 25;
const args = process.argv.slice(2);
const at = args.indexOf("--runs");
const runs = at >= 0 ? Number.parseInt(args[at + 1], 10) || 3 : 3;

const { launchChromium } = await import(join(repo, "tests/ui/chromium.mjs"));
const { buildPage, EFFECT_TEXTS, removeBuild, startFakeCore } = await import(join(repo, "tests/ui/fake_core.mjs"));
const { PEOPLE, longThread } = await import(join(repo, "tests/ui/tools/chat_sample.mjs"));

const peer = PEOPLE[0];
const effects = Object.keys(EFFECT_TEXTS);
// "text" is the reference: a plain message arriving, whose line is drawn the same way.
const longest = Object.fromEntries(["text", ...effects, "vanish x3"].map((name) => [name, []]));
const outdir = buildPage();
const browser = await launchChromium();

// Starts timing frames in the page; the returned promise gives the longest frame of `ms`.
const timeFrames = (page, ms) =>
  page.evaluate(
    (span) =>
      new Promise((done) => {
        let last = performance.now();
        let worst = 0;
        const end = last + span;
        let longFrames = 0;
        let observer = null;
        try {
          observer = new PerformanceObserver((list) => (longFrames += list.getEntries().length));
          observer.observe({ type: "long-animation-frame" });
        } catch {
          observer = null;
        }
        const tick = (now) => {
          worst = Math.max(worst, now - last);
          last = now;
          if (now < end) requestAnimationFrame(tick);
          else {
            observer?.disconnect();
            done({ worst, longFrames });
          }
        };
        requestAnimationFrame(tick);
      }),
    ms,
  );

try {
  for (let run = 0; run < runs; run++) {
    const thread = longThread(peer, 60);
    const core = await startFakeCore({ outdir, app: { phase: "app", pinReady: true, tab: "messages" }, chat: { threads: { [peer]: thread } } });
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: "fr-FR" });
    const page = await context.newPage();
    page.on("pageerror", (error) => console.error(error.message));
    try {
      await page.goto(core.url);
      await page.waitForSelector(`.conv-row[data-key="${peer}"]`, { timeout: 30_000 });
      await page.click(`.conv-row[data-key="${peer}"]`);
      await page.waitForSelector("#thread .bubble");
      await page.waitForTimeout(800);
      const reference = timeFrames(page, 3600);
      await page.waitForTimeout(50);
      core.receive(peer, { text: "Une ligne sans effet", viewed: true });
      longest.text.push(await reference);
      await page.waitForTimeout(300);
      for (const name of effects) {
        const timing = timeFrames(page, name === "dance" ? 7000 : 3600);
        await page.waitForTimeout(50);
        core.effect(peer, name);
        longest[name].push(await timing);
        await page.waitForTimeout(300);
      }
      // Three bubbles on screen turn to dust together.
      const ids = await page.evaluate(() =>
        Array.from(document.querySelectorAll("#thread .msg[data-msg]"))
          .slice(-3)
          .map((row) => row.dataset.msg),
      );
      const timing = timeFrames(page, 3200);
      await page.waitForTimeout(50);
      core.emit("chat.vanish", { key: peer, ids });
      longest["vanish x3"].push(await timing);
    } finally {
      await context.close();
      await core.close();
    }
  }
} finally {
  await browser.close();
  removeBuild(outdir);
}

const round = (ms) => Math.round(ms * 10) / 10;
const middle = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const figures = Object.fromEntries(
  Object.entries(longest).map(([name, list]) => [
    name,
    { longestFrameMs: round(middle(list.map((entry) => entry.worst))), worstRunMs: round(Math.max(...list.map((entry) => entry.worst))), longAnimationFrames: Math.max(...list.map((entry) => entry.longFrames)) },
  ]),
);
console.log(
  JSON.stringify(
    {
      benchmark: "frames while effects play (60-message conversation on screen)",
      runs,
      goalMs: { effect: EFFECT_GOAL_MS, dust: DUST_GOAL_MS },
      met: Object.entries(figures).every(([name, f]) => name === "text" || f.longestFrameMs < (name === "vanish x3" ? DUST_GOAL_MS : EFFECT_GOAL_MS)),
      effects: figures,
    },
    null,
    1,
  ),
);
