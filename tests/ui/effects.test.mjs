// Effects in headless Chromium: the synthesized sounds rendered offline against their table, a
// wizz received in an open conversation (shake and sound), reduced motion, every effect playing
// without an error and leaving nothing behind, one dance stage at a time, the picker tray, the
// sounds switch, the vanish dust and the picture reveal, all on the stand-in core.
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { seriousFindings } from "./accessibility.mjs";
import { standInSuite } from "./stand_in_page.mjs";
import { EFFECT_TEXTS, startFakeCore } from "./fake_core.mjs";
import { longThread } from "./tools/chat_sample.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const pageDir = join(here, "../../client/ui");
const { build } = createRequire(join(pageDir, "package.json"))("esbuild");
const ANA = "3bf0c63fcb93463407af97a5e5ee64fa883d107ef9e558472c4eb9aaaefa459d";
const APP = { phase: "app", pinReady: true, tab: "messages" };
const EFFECTS = Object.keys(EFFECT_TEXTS);
const LEFTOVERS = ".fx-layer, .fx-piece, .fx-stage, .fx-dust, .fx-reveal, .fx-shake";

const suite = standInSuite();

async function waitFor(check, what, ms = 15_000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const found = await check();
    if (found) return found;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  assert.fail(`${what} never happened`);
}

// A page on the stand-in core with the conversation with Ana open. Page errors and console
// errors fail the test (the stand-in serves no avatars: those missing pictures are not errors).
async function withConversation({ reducedMotion = "no-preference", chat, look, effectGapMs } = {}, run) {
  const core = await startFakeCore({ outdir: suite.outdir, app: APP, look, effectGapMs, chat: chat ?? { threads: { [ANA]: longThread(ANA, 20) } } });
  const context = await suite.browser.newContext({ viewport: { width: 1100, height: 760 }, locale: "fr-FR", reducedMotion });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  page.on("console", (message) => {
    if (message.type() === "error" && !/identicon-/.test(message.location()?.url ?? "")) errors.push(message.text());
  });
  try {
    await page.goto(core.url);
    await page.waitForSelector('html[data-ready="1"]');
    // Everything the sound module plays is reported on the document; what the effects put on
    // screen is noted as it comes, so that a slow machine cannot miss a short-lived piece.
    await page.evaluate(() => {
      window.soundsHeard = [];
      document.addEventListener("vestrel:sound", (event) => window.soundsHeard.push(event.detail));
      window.fxSeen = [];
      new MutationObserver((records) => {
        for (const record of records) {
          if (record.type === "attributes" && record.target.matches?.('[data-screen="app"].fx-shake')) window.fxSeen.push({ kind: "shake" });
          for (const node of record.addedNodes) {
            if (!(node instanceof HTMLElement)) continue;
            for (const piece of [node, ...node.querySelectorAll(".fx-piece")].filter((e) => e.classList.contains("fx-piece"))) {
              const box = piece.getBoundingClientRect();
              window.fxSeen.push({ kind: "piece", className: piece.className, text: piece.textContent, x: box.x + box.width / 2, y: box.y + box.height / 2 });
            }
          }
        }
      }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["class"] });
    });
    await page.click(`.conv-row[data-key="${ANA}"]`);
    await page.waitForSelector("#thread .bubble");
    await run(page, core);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    await core.close();
  }
}

const heard = (page) => page.evaluate(() => window.soundsHeard);
const seen = (page) => page.evaluate(() => window.fxSeen);
const shaken = async (page) => (await seen(page)).some((s) => s.kind === "shake");

test("every effect's sound, rendered offline, follows the tone table: peaks, envelopes and lengths", async () => {
  const bundle = await build({
    entryPoints: [join(pageDir, "src/sound/tones.ts")],
    bundle: true,
    write: false,
    format: "iife",
    globalName: "Tones",
    logLevel: "warning",
  });
  // The table as this test reads it: wave, frequency, start, length, peak.
  const T = (wave, freq, at, length, peak) => ({ wave, freq, at, length, peak });
  const TABLE = {
    knock: [T("sine", 180, 0, 0.07, 0.16), T("sine", 160, 0.16, 0.07, 0.14), T("sine", 150, 0.32, 0.09, 0.12)],
    kiss: [T("sine", 620, 0, 0.08, 0.08), T("sine", 880, 0.1, 0.12, 0.07)],
    laugh: [T("square", 420, 0, 0.06, 0.05), T("square", 520, 0.1, 0.06, 0.05), T("square", 380, 0.2, 0.08, 0.05), T("square", 560, 0.3, 0.1, 0.04)],
    smash: [T("sawtooth", 90, 0, 0.18, 0.16), T("square", 140, 0.05, 0.22, 0.08)],
    idea: [T("triangle", 784, 0, 0.1, 0.08), T("triangle", 1175, 0.12, 0.18, 0.09)],
    peek: [T("sine", 330, 0, 0.12, 0.07), T("sine", 262, 0.18, 0.16, 0.06)],
    ufo: [T("sine", 880, 0, 0.4, 0.07), T("sine", 990, 0.12, 0.4, 0.05)],
    splash: [T("sine", 240, 0, 0.05, 0.1), T("triangle", 180, 0.08, 0.12, 0.08)],
    bow: [T("sine", 196, 0, 0.2, 0.08)],
    boom: [T("sawtooth", 90, 0, 0.28, 0.18), T("square", 55, 0.04, 0.32, 0.1)],
    disco: [T("triangle", 523, 0, 0.08, 0.09), T("triangle", 659, 0.1, 0.08, 0.09), T("triangle", 784, 0.2, 0.12, 0.1)],
    hearts: [T("sine", 698, 0, 0.1, 0.08), T("sine", 880, 0.12, 0.14, 0.08)],
    confetti: [T("triangle", 1200, 0, 0.05, 0.06), T("triangle", 1600, 0.08, 0.05, 0.05), T("triangle", 2000, 0.16, 0.08, 0.05)],
  };
  const context = await suite.browser.newContext();
  const page = await context.newPage();
  try {
    await page.setContent("<!doctype html><title>tones</title>");
    await page.addScriptTag({ content: bundle.outputFiles[0].text });
    // Each sound rendered alone at 48 kHz; per 1 ms bucket the largest absolute sample.
    const rendered = await page.evaluate(async (ids) => {
      const out = {};
      for (const id of ids) {
        const rate = 48000;
        const seconds = window.Tones.effectSoundLength(id) + 0.2;
        const ctx = new OfflineAudioContext(1, Math.ceil(rate * seconds), rate);
        window.Tones.scheduleEffectSound(ctx, ctx.destination, id, 0.05);
        const data = (await ctx.startRendering()).getChannelData(0);
        const buckets = [];
        for (let i = 0; i < data.length; i += 48) {
          let peak = 0;
          for (let k = i; k < i + 48 && k < data.length; k++) peak = Math.max(peak, Math.abs(data[k]));
          buckets.push(peak);
        }
        out[id] = buckets;
      }
      return out;
    }, [...Object.keys(TABLE), "vanish", "wizz"]);

    // The envelope the table describes: 0.0001 → peak in 10 ms → 0.0001 at the end of the length.
    const envelope = (tone, t) => {
      const s = t - tone.at;
      if (s < 0 || s > tone.length) return 0;
      if (s <= 0.01) return 0.0001 * (tone.peak / 0.0001) ** (s / 0.01);
      return tone.peak * (0.0001 / tone.peak) ** ((s - 0.01) / (tone.length - 0.01));
    };
    const START = 0.05;
    for (const [id, tones] of Object.entries(TABLE)) {
      const buckets = rendered[id];
      // The largest sample over a window as wide as one period of the slowest tone sounding.
      const measured = (t, width) => {
        const from = Math.max(0, Math.round((START + t - width / 2) * 1000));
        const to = Math.round((START + t + width / 2) * 1000);
        return Math.max(...buckets.slice(from, to + 1));
      };
      for (const tone of tones) {
        for (const at of [0.012, tone.length * 0.5]) {
          const t = tone.at + at;
          const width = Math.max(0.004, 1.1 / Math.min(...tones.filter((o) => envelope(o, t) > 0).map((o) => o.freq)));
          const others = tones.filter((o) => o !== tone).reduce((sum, o) => sum + Math.max(envelope(o, t - width / 2), envelope(o, t + width / 2)), 0);
          const high = Math.max(envelope(tone, t - width / 2), envelope(tone, t), envelope(tone, t + width / 2));
          const low = Math.min(envelope(tone, t - width / 2), envelope(tone, t + width / 2));
          const got = measured(t, width);
          // Band-limited square and sawtooth waves overshoot their amplitude a little.
          assert.ok(got <= high * 1.25 + others + 0.002, `${id} ${tone.freq} Hz at ${t.toFixed(3)} s: ${got} above ${high}`);
          assert.ok(got >= low * 0.8 - others - 0.002, `${id} ${tone.freq} Hz at ${t.toFixed(3)} s: ${got} below ${low}`);
        }
        // The peak of the table is reached 10 ms after the tone starts.
        if (!tones.some((o) => o !== tone && envelope(o, tone.at + 0.01) > 0.002)) {
          const got = measured(tone.at + 0.01, Math.max(0.004, 1.1 / tone.freq));
          assert.ok(Math.abs(got - tone.peak) <= tone.peak * 0.25, `${id} ${tone.freq} Hz peak ${got}, table ${tone.peak}`);
        }
      }
      // Length: the last moment above 0.001 is where the table's envelope falls below it.
      let expectedEnd = 0;
      for (let t = 0; t < 1.5; t += 0.0005) if (tones.reduce((sum, tone) => sum + envelope(tone, t), 0) > 0.001) expectedEnd = t;
      const lastLoud = buckets.findLastIndex((peak) => peak > 0.001) / 1000 - START;
      assert.ok(Math.abs(lastLoud - expectedEnd) < 0.015, `${id} ends at ${lastLoud.toFixed(3)} s, table ${expectedEnd.toFixed(3)} s`);
      assert.ok(buckets.slice(0, Math.round(START * 1000) - 1).every((peak) => peak < 0.0005), `${id} is silent before it starts`);
    }
    // Every other id sounds like confetti.
    assert.deepEqual(rendered.wizz.map((peak) => peak > 0.001), rendered.confetti.map((peak) => peak > 0.001));
    // "vanish": the noise sweep swells to its loudest around 0.35 s and is gone by 1.1 s; the two
    // high tones ride on it.
    const vanish = rendered.vanish;
    const loud = (from, to) => Math.max(...vanish.slice(Math.round((START + from) * 1000), Math.round((START + to) * 1000)));
    assert.ok(loud(0.3, 0.45) > 0.03, `vanish swell ${loud(0.3, 0.45)}`);
    assert.ok(loud(0.0, 0.05) < loud(0.3, 0.45) / 4, "vanish starts softly");
    assert.ok(loud(1.12, 1.25) < 0.0005, "vanish is over after 1.1 s");
  } finally {
    await context.close();
  }
});

test("a wizz received in the open conversation shakes the app view and plays the wizz sound", async () => {
  await withConversation({}, async (page, core) => {
    core.effect(ANA, "wizz");
    await waitFor(() => shaken(page), "the shake");
    await waitFor(async () => (await heard(page)).some((s) => s.kind === "sound" && s.name === "wizz"), "the wizz sound");
    assert.ok((await heard(page)).some((s) => s.kind === "vibrate" && s.name === "18-22-18-22-18-22-18-22-18"));
    // The line shows the emoji and "{name} : Wizz".
    await page.waitForSelector('[data-type="effect"] .line-text');
    // The shake ends after a second.
    await page.waitForSelector('[data-screen="app"]:not(.fx-shake)', { timeout: 5000 });
    // The message sound: three at once ring once, the next one later rings again.
    const pings = async () => (await heard(page)).filter((s) => s.kind === "sound" && s.name === "ping").length;
    for (let n = 0; n < 3; n++) core.emit("sound", { name: "ping", vibrate: 12 });
    await waitFor(async () => (await heard(page)).filter((s) => s.kind === "vibrate" && s.name === "12").length === 3, "three vibrations");
    assert.equal(await pings(), 1);
    await page.waitForTimeout(900);
    core.emit("sound", { name: "ping", vibrate: 12 });
    await waitFor(async () => (await pings()) === 2, "the next ping");
  });
});

test("under reduced motion a wizz buzzes without shaking and the centred emoji shows instead", async () => {
  await withConversation({ reducedMotion: "reduce" }, async (page, core) => {
    core.effect(ANA, "wizz");
    await waitFor(async () => (await seen(page)).some((s) => /fx-calm/.test(s.className)), "the centred emoji");
    await waitFor(async () => (await heard(page)).some((s) => s.kind === "sound" && s.name === "wizz"), "the wizz sound");
    assert.equal(await shaken(page), false);
    // Other effects show their emoji alone, centred: nothing flies.
    core.effect(ANA, "kiss");
    const kiss = await waitFor(async () => (await seen(page)).find((s) => /fx-calm/.test(s.className) && s.text === "💋"), "the kiss emoji");
    assert.ok(Math.abs(kiss.x - 550) < 4 && Math.abs(kiss.y - 380) < 4, JSON.stringify(kiss));
    assert.deepEqual((await seen(page)).filter((s) => s.kind === "piece" && !/fx-calm/.test(s.className)), []);
    // A vanishing bubble only fades: no dust.
    const going = core.state.useChat.threads[ANA].at(-1).id;
    core.emit("chat.vanish", { key: ANA, ids: [going] });
    await waitFor(() => core.calls.some((c) => c.op === "useChat.vanishDone" && c.args.ids[0] === going), "vanishDone");
    assert.equal(await page.locator(".fx-dust").count(), 0);
    assert.ok(!(await heard(page)).some((s) => s.name === "vanish"));
  });
});

test("every effect plays without an error and leaves nothing behind after 10 s", async () => {
  await withConversation({}, async (page, core) => {
    for (const name of EFFECTS) {
      core.effect(ANA, name);
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
    await page.waitForSelector(".fx-stage canvas");
    // The dance clip is keyed onto its canvas: a corner of it, green in the clip, is clear.
    await waitFor(
      () =>
        page.evaluate(() => {
          const canvas = document.querySelector(".fx-stage canvas");
          if (!canvas || canvas.width === 0 || canvas.width > 320) return false;
          const corner = canvas.getContext("2d").getImageData(2, 2, 1, 1).data;
          const middle = canvas.getContext("2d").getImageData(canvas.width / 2, canvas.height * 0.45, 1, 1).data;
          return corner[3] === 0 && middle[3] > 200;
        }),
      "a keyed dance frame",
    );
    const effectSounds = (await heard(page)).filter((s) => s.kind === "effect").map((s) => s.name);
    assert.deepEqual(effectSounds, EFFECTS.filter((name) => name !== "wizz" && name !== "dance"));
    await page.waitForTimeout(10_000);
    assert.deepEqual(await page.evaluate((selector) => Array.from(document.querySelectorAll(selector)).map((e) => e.className), LEFTOVERS), []);
    // Targets are back at rest.
    assert.equal(await page.evaluate(() => document.getAnimations().filter((a) => a.playState === "running" && a.effect?.target?.closest?.("#thread")).length), 0);
  });
});

test("a dance received while another plays restarts the one stage", async () => {
  await withConversation({}, async (page, core) => {
    core.effect(ANA, "dance");
    await page.waitForSelector(".fx-stage");
    const first = await page.evaluate(() => {
      window.firstStage = document.querySelector(".fx-stage");
      return true;
    });
    assert.ok(first);
    await page.waitForTimeout(600);
    core.effect(ANA, "dance");
    await waitFor(() => page.evaluate(() => !window.firstStage.isConnected && document.querySelectorAll(".fx-stage").length === 1), "a new stage");
  });
});

test("the picker tray: five columns of 44 px pictures, sending, the limiter's toast, accessible", async () => {
  // The stand-in's limiter is a minute wide here, so a slow machine cannot slip past it.
  await withConversation({ effectGapMs: 60_000 }, async (page, core) => {
    await page.click("#fx-toggle");
    await page.waitForSelector("#fx-tray");
    assert.equal(await page.getAttribute("#fx-toggle", "aria-expanded"), "true");
    assert.equal(await page.getAttribute("#fx-toggle", "aria-label"), "Fermer les effets");
    assert.deepEqual(await seriousFindings(page), []);
    const layout = await page.evaluate(() => ({
      columns: getComputedStyle(document.querySelector("#fx-tray")).gridTemplateColumns.split(" ").length,
      cells: Array.from(document.querySelectorAll(".fx-cell")).map((cell) => cell.dataset.fx),
      glyphs: Array.from(document.querySelectorAll(".fx-cell .fx-glyph, .fx-cell .fx-glyph-emoji")).map((g) => Math.round(g.getBoundingClientRect().width)),
      labels: Array.from(document.querySelectorAll(".fx-cell-label")).map((l) => l.textContent),
    }));
    assert.equal(layout.columns, 5);
    assert.deepEqual(layout.cells, EFFECTS);
    assert.ok(layout.glyphs.every((width) => width === 44), JSON.stringify(layout.glyphs));
    assert.equal(layout.labels[0], "Wizz");
    assert.equal(layout.labels[2], "Cœurs");
    await page.click('.fx-cell[data-fx="hearts"]');
    await page.waitForSelector("#fx-tray", { state: "detached" });
    await waitFor(() => core.calls.some((c) => c.op === "useChat.sendEffect" && c.args.key === ANA && c.args.name === "hearts"), "sendEffect");
    await waitFor(async () => (await seen(page)).some((s) => s.kind === "piece"), "the hearts");
    // A second one at once is refused by the limiter.
    await page.click("#fx-toggle");
    await page.click('.fx-cell[data-fx="boom"]');
    await page.waitForSelector(".toast", { hasText: "Doucement avec les wizz" });
    assert.equal(await page.textContent(".toast"), "Doucement avec les wizz 😄");
  });
});

test("with sounds off effects animate silently; the switch in the settings turns them back on", async () => {
  await withConversation({ look: { sounds: false } }, async (page, core) => {
    core.effect(ANA, "knock");
    await waitFor(async () => (await seen(page)).some((s) => /fx-wink/.test(s.className)), "the knock image");
    core.effect(ANA, "wizz");
    await waitFor(() => shaken(page), "the shake");
    assert.deepEqual((await heard(page)).filter((s) => s.kind === "sound" || s.kind === "effect"), []);
    await page.evaluate(() => window.vestrelBridge.call("useApp.setTab", { tab: "settings" }));
    await page.click("#cat-look");
    const toggle = page.locator("#sounds-switch");
    await toggle.waitFor();
    assert.equal(await toggle.isChecked(), false);
    await toggle.check();
    await waitFor(() => core.state.look.sounds === true, "look.setSounds");
    await waitFor(async () => (await heard(page)).some((s) => s.kind === "sound" && s.name === "ping"), "the ping of sounds turned on");
  });
});

test("vanishing bubbles turn to dust, then the core is told they may go", async () => {
  const thread = longThread(ANA, 12);
  const going = [thread[10], thread[11]].map((m) => m.id);
  await withConversation({ chat: { threads: { [ANA]: thread } } }, async (page, core) => {
    const size = await page.locator(`[data-msg="${going[0]}"] .bubble`).boundingBox();
    core.emit("chat.vanish", { key: ANA, ids: going });
    await page.waitForSelector(".fx-dust .fx-tile");
    const tiles = await page.evaluate(() => Array.from(document.querySelectorAll(".fx-dust-box:not(.fx-motes)")).map((box) => box.querySelectorAll(".fx-tile").length));
    const cols = Math.min(16, Math.max(6, Math.round(size.width / 16)));
    const rows = Math.min(12, Math.max(3, Math.round(size.height / 16)));
    assert.ok(tiles.includes(cols * rows), `${tiles} tiles, ${cols}×${rows} expected`);
    assert.equal(await page.locator(".fx-motes").first().locator(".fx-mote").count(), 46);
    await waitFor(async () => (await heard(page)).some((s) => s.kind === "effect" && s.name === "vanish"), "the vanish sound");
    await waitFor(() => core.calls.some((c) => c.op === "useChat.vanishDone" && c.args.ids.join() === going.join()), "vanishDone", 8000);
    await waitFor(() => page.evaluate(() => !document.querySelector(".fx-dust")), "the dust gone");
    assert.equal(await page.locator(`[data-msg="${going[0]}"]`).count(), 0);
  });
});

test("a picture marked for the reveal is drawn through its growing resolution once", async () => {
  await withConversation({}, async (page) => {
    await page.evaluate(() => {
      const frame = document.createElement("div");
      frame.id = "picture-frame";
      frame.style.cssText = "position:fixed;left:20px;top:20px;width:200px";
      const image = document.createElement("img");
      image.src = "wink-ufo.webp";
      image.width = 200;
      image.setAttribute("data-reveal", "");
      frame.appendChild(image);
      document.body.appendChild(frame);
    });
    await page.waitForSelector("#picture-frame canvas.fx-reveal");
    assert.equal(await page.locator("#picture-frame img[data-reveal]").count(), 0);
    await page.waitForSelector("#picture-frame canvas.fx-reveal", { state: "detached", timeout: 5000 });
  });
});
