// Pictures of every effect as it plays, for looking at them: a conversation on the stand-in
// core, each effect received in turn, a few frames of each written to OUT.
// Usage: node tests/ui/tools/effects_preview.mjs OUT [effect…]
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { launchChromium } from "../chromium.mjs";
import { buildPage, removeBuild, startFakeCore } from "../fake_core.mjs";
import { longThread, PEOPLE } from "./chat_sample.mjs";

const out = process.argv[2] ?? "effects-preview";
const only = process.argv.slice(3);
const EFFECTS = ["wizz", "confetti", "hearts", "disco", "boom", "knock", "kiss", "laugh", "smash", "idea", "peek", "ufo", "splash", "bow", "dance"];
const FRAMES = [300, 700, 1300, 2000];
mkdirSync(out, { recursive: true });
const [ana] = PEOPLE;
const outdir = buildPage();
const browser = await launchChromium();
const core = await startFakeCore({
  outdir,
  app: { phase: "app", pinReady: true, tab: "messages" },
  chat: { threads: { [ana]: longThread(ana, 14) } },
});
try {
  const context = await browser.newContext({ viewport: { width: 1100, height: 720 }, locale: "fr-FR" });
  const page = await context.newPage();
  page.on("console", (message) => message.type() === "error" && console.error("console:", message.text()));
  page.on("pageerror", (error) => console.error("page:", error.message));
  await page.goto(core.url);
  await page.waitForSelector('html[data-ready="1"]');
  await page.click(`.conv-row[data-key="${ana}"]`);
  await page.waitForSelector("#thread .bubble");
  for (const name of only.length ? only : EFFECTS) {
    core.effect(ana, name);
    let at = 0;
    for (const ms of name === "dance" ? [800, 2500, 4000] : FRAMES) {
      await page.waitForTimeout(ms - at);
      at = ms;
      // Frozen while the picture is taken, which is slow beside the animations.
      await page.evaluate(() => document.getAnimations().forEach((animation) => animation.pause()));
      await page.screenshot({ path: join(out, `${name}-${ms}.png`) });
      await page.evaluate(() => document.getAnimations().forEach((animation) => animation.play()));
    }
    await page.waitForTimeout(name === "dance" ? 3500 : 2500);
  }
  await page.click("#fx-toggle");
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(out, "tray.png") });
  await context.close();
} finally {
  await browser.close();
  await core.close();
  removeBuild(outdir);
}
