// Pictures of the page for a designer's eye: the frame and the lifecycle screens in each style
// and theme, wide (1280×800) and narrow (420×860), taken in headless Chromium from
// `vestrel --headless` on a scratch profile; with --window also the desktop window under Xvfb.
// With --stand-in the page runs against the test stand-in instead of the program.
// The messages tab is always taken from the stand-in, with sample conversations.
// The groups tab too, with sample groups, and the feed tab with sample notes.
// Usage: node screenshots.mjs --out DIR [--program PATH] [--stand-in] [--window] [--only messages|groups|feed|network]
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { createInterface } from "node:readline";
import { WebSocket } from "ws";
import { launchChromium } from "../chromium.mjs";
import { buildPage, removeBuild, startFakeCore } from "../fake_core.mjs";
import { PEOPLE, sampleChat, sampleProfiles } from "./chat_sample.mjs";
import { sampleFeed, sampleFeedProfiles } from "./feed_sample.mjs";
import { sampleGroups } from "./group_sample.mjs";

const french = JSON.parse(readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../../../client/ui/i18n/fr.json"), "utf8"));
const frenchText = (key) => french[key] ?? key;
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : fallback;
};
const out = resolve(option("--out", "screenshots"));
const program = option("--program", process.env.VESTREL_PROGRAM);
const standIn = args.includes("--stand-in");
const windowShot = args.includes("--window");
const only = option("--only", null);
const STYLES = ["lueur", "aero", "sobre", "durnove"];
const THEMES = ["dark", "light"];
const SIZES = [
  ["wide", 1280, 800],
  ["narrow", 420, 860],
];
const CODE = "246810";
const PANIC = "135790";
const WAIT_MS = 30_000;

mkdirSync(out, { recursive: true });
const scratch = mkdtempSync(join(tmpdir(), "vestrel-shots-"));
const endpoints = join(scratch, "endpoints.json");
writeFileSync(
  endpoints,
  JSON.stringify({
    defaultRelays: [], dohResolvers: [], dropSigners: [], dropTextUrls: [], dropDnsNames: [], ensNames: [],
    publicRelayLists: [], ethRpc: [], stunServers: [], mediaServers: [], lanScanPrefixes: [],
    dropKey: "", ensTextKey: "", ensRegistry: "", turnCredentialService: "", explorer: "", updateServer: "", dropNostr: false,
  }),
);
const env = {
  ...process.env,
  HOME: scratch,
  XDG_DATA_HOME: join(scratch, "data"),
  XDG_CONFIG_HOME: join(scratch, "config"),
  VESTREL_DATA_DIR: join(scratch, "profile"),
  VESTREL_ENDPOINTS: endpoints,
};

function startHeadless() {
  const child = spawn(program, ["--headless", "--port", "0"], { env, stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((done, fail) => {
    child.once("exit", (code) => fail(new Error(`the program ended early (${code})`)));
    createInterface({ input: child.stdout }).once("line", (line) => done({ child, url: line.trim() }));
  });
}

const call = (page, op, args = {}) => page.evaluate(([o, a]) => window.vestrelBridge.call(o, a), [op, args]);

async function shoot(browser, url, name, prepare) {
  for (const [size, width, height] of SIZES) {
    const context = await browser.newContext({ viewport: { width, height }, locale: "fr-FR" });
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForSelector('html[data-ready="1"]', { timeout: WAIT_MS });
    await prepare(page);
    await page.waitForTimeout(500);
    await page.screenshot({ path: join(out, `${name}-${size}.png`) });
    await context.close();
  }
}

async function frames(browser, url) {
  for (const style of STYLES) {
    for (const theme of THEMES) {
      await shoot(browser, url, `frame-${style}-${theme}`, async (page) => {
        await call(page, "look.setStyle", { style }).catch(() => null);
        await call(page, "look.setTheme", { theme }).catch(() => null);
        await page
          .waitForFunction(([s, t]) => document.documentElement.dataset.style === s && document.documentElement.dataset.theme === t, [style, theme], { timeout: 5000 })
          .catch(() => console.warn(`${style} ${theme} not applied`));
      });
    }
  }
  await shoot(browser, url, "settings-look", async (page) => {
    await call(page, "look.setStyle", { style: "lueur" }).catch(() => null);
    await call(page, "look.setTheme", { theme: "dark" }).catch(() => null);
    await call(page, "useApp.setTab", { tab: "settings" }).catch(() => null);
  });
}

// The messages tab with an open conversation, a picked bubble and the menu, in every style and
// theme, from the stand-in (conversations need peers that the scratch profile has not got).
async function messages(browser, outdir) {
  const core = await startFakeCore({ outdir, app: { phase: "app", pinReady: true, tab: "messages" } });
  Object.assign(core.state.useChat, sampleChat(core.state.useApp.pubkey));
  core.state.useApp.profiles = sampleProfiles(core.state.useApp.pubkey);
  try {
    for (const style of STYLES) {
      for (const theme of THEMES) {
        core.state.look.style = style;
        core.state.look.theme = theme;
        await shoot(browser, core.url, `messages-${style}-${theme}`, async (page) => {
          await page.click(`.conv-row[data-key="${PEOPLE[0]}"]`);
          await page.waitForSelector("#thread .msg");
        });
      }
    }
    core.state.look.style = "lueur";
    core.state.look.theme = "dark";
    await shoot(browser, core.url, "messages-list", async () => undefined);
    await shoot(browser, core.url, "messages-picked", async (page) => {
      await page.click(`.conv-row[data-key="${PEOPLE[0]}"]`);
      await page.locator("#thread .msg.is-theirs .bubble").last().click();
    });
    await shoot(browser, core.url, "messages-menu", async (page) => {
      await page.click(`.conv-row[data-key="${PEOPLE[0]}"]`);
      await page.click("#conv-menu");
    });
    await shoot(browser, core.url, "messages-effects", async (page) => {
      await page.click(`.conv-row[data-key="${PEOPLE[0]}"]`);
      await page.click("#fx-toggle");
      await page.waitForSelector("#fx-tray");
    });
    core.state.look.lang = "ar";
    await shoot(browser, core.url, "messages-arabic", async (page) => {
      await page.click(`.conv-row[data-key="${PEOPLE[0]}"]`);
      await page.waitForSelector("#thread .msg");
    });
    core.state.look.lang = null;
    await shoot(browser, core.url, "messages-hello", async (page) => {
      await page.fill("#chat-search", "5c83da77af1dec6d7289834998ad7aafbd9e2191396d75ec3cc27f5a77226f36");
      await page.click(".conv-row.is-fresh");
    });
  } finally {
    await core.close();
  }
}

// People: a person's page, one's own page, the profile editor, and the discreet-mode tool.
async function people(browser, outdir) {
  const core = await startFakeCore({ outdir, app: { phase: "app", pinReady: true, tab: "moi" } });
  core.state.useApp.profiles = sampleProfiles(core.state.useApp.pubkey);
  Object.assign(core.state.useChat, sampleChat(core.state.useApp.pubkey));
  core.state.status = { byPubkey: { [PEOPLE[1]]: { mood: "En vacances", music: "", at: 1, text: "En vacances" } } };
  const openPerson = (page, key) => page.evaluate((k) => window.dispatchEvent(new CustomEvent("vestrel:open-person", { detail: k })), key);
  try {
    for (const [style, theme] of [["lueur", "dark"], ["sobre", "light"], ["aero", "dark"], ["durnove", "light"]]) {
      core.state.look.style = style;
      core.state.look.theme = theme;
      await shoot(browser, core.url, `person-${style}-${theme}`, async (page) => {
        await openPerson(page, PEOPLE[1]);
        await page.waitForSelector("#person-page");
      });
    }
    core.state.look.style = "lueur";
    core.state.look.theme = "dark";
    await shoot(browser, core.url, "me", async () => undefined);
    await shoot(browser, core.url, "profile-editor", async (page) => {
      await page.click("#me-avatar");
      await page.click("#person-edit");
      await page.waitForSelector("#profile-editor");
    });
    await shoot(browser, core.url, "discreet-tool", async (page) => {
      await call(page, "useApp.setTab", { tab: "settings" }).catch(() => null);
      await page.click("#cat-privacy");
      await page.waitForSelector("#panel-discret");
      await page.getByText(frenchText("discret.tool.withContact")).click();
      await page.click(".discret-partner");
      await page.locator("#discret-partners").scrollIntoViewIfNeeded();
    });
    core.state.useApp.emergency = { preparedAt: Math.floor(Date.now() / 1000) - 300, follows: 42, alertDelayS: 21600 };
    await shoot(browser, core.url, "duress-settings", async (page) => {
      await call(page, "useApp.setTab", { tab: "settings" }).catch(() => null);
      await page.click("#cat-security");
      await page.waitForSelector("#duress");
      await page.locator("#duress").scrollIntoViewIfNeeded();
    });
    core.state.useApp.migrationFrom = "d1".repeat(32);
    await shoot(browser, core.url, "migration-panel", async (page) => {
      await call(page, "useApp.setTab", { tab: "moi" }).catch(() => null);
      await page.waitForSelector("#migration-panel");
    });
  } finally {
    await core.close();
  }
}

// The groups tab with an open group, its members sheet and an invitation, the new-group sheet and
// the join sheet, in every style and theme, from the stand-in.
async function groupShots(browser, outdir) {
  const core = await startFakeCore({ outdir, app: { phase: "app", pinReady: true, tab: "groups" } });
  const self = core.state.useApp.pubkey;
  const sample = sampleGroups(self);
  core.state.useApp.profiles = sampleProfiles(self);
  core.state.useApp.follows = PEOPLE;
  Object.assign(core.state.useChat, sampleChat(self));
  Object.assign(core.state.useChat.threads, sample.threads);
  core.state.groups.groups = sample.groups;
  core.state.groups.pending = sample.pending;
  const openGroup = async (page) => {
    await page.click(`.group-row[data-key="${sample.weekend}"]`);
    await page.waitForSelector("#thread .msg");
  };
  try {
    for (const style of STYLES) {
      for (const theme of THEMES) {
        core.state.look.style = style;
        core.state.look.theme = theme;
        await shoot(browser, core.url, `groups-${style}-${theme}`, openGroup);
        await shoot(browser, core.url, `groups-members-${style}-${theme}`, async (page) => {
          await openGroup(page);
          await page.click("#group-info");
          await page.click("#invite-create");
          await page.waitForSelector("#invite-qr");
          await page.locator("#invite-made").scrollIntoViewIfNeeded();
        });
      }
    }
    core.state.look.style = "lueur";
    core.state.look.theme = "dark";
    await shoot(browser, core.url, "groups-list", async () => undefined);
    await shoot(browser, core.url, "groups-topic", async (page) => {
      await openGroup(page);
      await page.click('.chip[data-topic="Logement"]');
      await page.click("#topic-add");
    });
    await shoot(browser, core.url, "groups-new", async (page) => {
      await page.click("#group-new");
      await page.fill('input[name="group-name"]', "Anniversaire de Dee");
      await page.click(`.picker-row[data-key="${PEOPLE[0]}"]`);
      await page.click(`.picker-row[data-key="${PEOPLE[1]}"]`);
    });
    await shoot(browser, core.url, "groups-join", async (page) => {
      await page.click("#group-join");
      await page.fill("#join-group textarea", "VST1-eyJ2IjoxLCJjIjoiM2JmMGM2M2ZjYjkzNDYzNDA3YWY5N2E1ZTVlZTY0ZmE4ODNkMTA3ZWY5ZTU1ODQ3MmM0ZWI5YWFhZWZhNDU5ZCIsImdpZCI6IjBmMGYwZjBmMGYwZjBmMGYwZjBmMGYwZjBmMGYwZjBmIiwibiI6IkNsdWIgZGUgc2NyYWJibGUiLCJzIjoiYWJhYmFiYWJhYmFiYWJhYmFiYWJhYmFiIn0");
    });
    core.state.look.lang = "ar";
    await shoot(browser, core.url, "groups-arabic", openGroup);
    core.state.look.lang = null;
    core.state.groups.groups = {};
    core.state.groups.pending = {};
    await shoot(browser, core.url, "groups-empty", async () => undefined);
  } finally {
    await core.close();
  }
}

// The feed tab with sample notes in every style and theme, then its tuner, search, composer,
// thread sheet and empty state, and the feed in Arabic, from the stand-in.
async function feedShots(browser, outdir) {
  const self = "7e7e9c42a91bfef19fa929e5fda1b72e0ebc1a4c1141673e2794234d86addf4e";
  const profiles = sampleFeedProfiles(sampleProfiles(self));
  const notes = sampleFeed(self);
  const start = (fields = {}, feed = notes) =>
    startFakeCore({ outdir, feed, app: { phase: "app", pinReady: true, tab: "feed", profiles, follows: PEOPLE, seenAt: Math.floor(Date.now() / 1000) - 3600, ...fields } });
  let core = await start();
  try {
    for (const style of STYLES) {
      for (const theme of THEMES) {
        core.state.look.style = style;
        core.state.look.theme = theme;
        await shoot(browser, core.url, `feed-${style}-${theme}`, (page) => page.waitForSelector(".feed-list .note-card"));
      }
    }
    for (const theme of THEMES) {
      core.state.look.style = "lueur";
      core.state.look.theme = theme;
      await shoot(browser, core.url, `feed-cards-${theme}`, async (page) => {
        await page.locator(`.feed-list .note-card[data-note="${notes[2].id}"]`).scrollIntoViewIfNeeded();
        await page.evaluate(() => document.querySelector(".view").scrollBy(0, 40));
      });
    }
    core.state.look.theme = "dark";
    await shoot(browser, core.url, "feed-tuner", async (page) => {
      await page.click('.feed-sort-tab[data-mode="edge"]');
      await page.click("#feed-tune");
      await page.waitForSelector("#feed-tuner");
    });
    await shoot(browser, core.url, "feed-search", async (page) => {
      await page.click("#feed-search-toggle");
      await page.fill("#feed-search-input", "an");
      await page.waitForSelector("#feed-hits");
    });
    await shoot(browser, core.url, "feed-composer", async (page) => {
      await page.click("#composer-pill");
      await page.fill("#composer-text", "Ce soir, balade au bord du Rhône. Qui vient ?");
    });
    await shoot(browser, core.url, "feed-thread", async (page) => {
      await page.click(`.feed-list .note-card[data-note="${notes[5].id}"] .note-reply`);
      await page.waitForSelector(".thread-replies .note-card");
    });
    await shoot(browser, core.url, "feed-person", async (page) => {
      await page.click(`.feed-list .note-card[data-note="${notes[1].id}"] .note-author`);
      await page.waitForSelector("#person-notes .note-card");
    });
    core.state.look.lang = "ar";
    await shoot(browser, core.url, "feed-arabic", (page) => page.waitForSelector(".feed-list .note-card"));
    core.state.look.lang = null;
    core.state.look.theme = "light";
    await shoot(browser, core.url, "feed-thread-light", async (page) => {
      await page.click(`.feed-list .note-card[data-note="${notes[5].id}"] .note-reply`);
      await page.waitForSelector(".thread-replies .note-card");
    });
    await core.close();
    core = await start({}, []);
    await shoot(browser, core.url, "feed-empty", (page) => page.waitForSelector("#view-feed"));
  } finally {
    await core.close();
  }
}

// The network page (relays with their statuses, adding one, the outbox) in every style and theme,
// the « Soutenir Vestrel » sheet and the network page in Arabic, from the stand-in.
async function networkShots(browser, outdir) {
  const relays = [
    { url: "wss://relay.damus.io", status: "open" },
    { url: "wss://nos.lol", status: "open" },
    { url: "wss://relay.nostr.band", status: "closed" },
    { url: "wss://relay.snort.social", status: "connecting" },
    { url: "wss://nostr.wine", status: "open" },
  ];
  const core = await startFakeCore({ outdir, relays, outbox: 3, app: { phase: "app", pinReady: true, tab: "settings" } });
  const openNetwork = async (page) => {
    await page.click("#net-pill, #cat-network");
    await page.waitForSelector("#relay-rows");
  };
  try {
    for (const style of STYLES) {
      for (const theme of THEMES) {
        core.state.look.style = style;
        core.state.look.theme = theme;
        await shoot(browser, core.url, `network-${style}-${theme}`, openNetwork);
      }
    }
    core.state.look.style = "lueur";
    core.state.look.theme = "dark";
    await shoot(browser, core.url, "network-refused", async (page) => {
      await openNetwork(page);
      await page.fill("#relay-add input", "ws://relay.example.org");
      await page.click("#relay-add button[type=submit]");
      await page.waitForSelector("#relay-add .field-error");
    });
    await shoot(browser, core.url, "support-sheet", async (page) => {
      await page.click(".hub-footer");
      await page.waitForSelector("#support-sheet");
    });
    core.state.look.lang = "ar";
    await shoot(browser, core.url, "network-arabic", openNetwork);
    core.state.look.lang = null;
  } finally {
    await core.close();
  }
}

// The desktop window under Xvfb, read through Qt WebEngine's remote debugging.
async function desktopWindow() {
  const port = 9300 + Math.floor(Math.random() * 500);
  const child = spawn("xvfb-run", ["-a", "-s", "-screen 0 1280x800x24", program], {
    env: { ...env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`, QTWEBENGINE_DISABLE_SANDBOX: "1" },
    stdio: "ignore",
    detached: true,
  });
  try {
    let target;
    for (let tries = 0; tries < 60 && !target; tries++) {
      await new Promise((done) => setTimeout(done, 500));
      try {
        const list = await (await fetch(`http://127.0.0.1:${port}/json`)).json();
        target = list.find((entry) => entry.type === "page");
      } catch {
        // Not listening yet.
      }
    }
    if (!target) throw new Error("the window's page did not show up");
    const socket = new WebSocket(target.webSocketDebuggerUrl);
    await new Promise((done) => socket.once("open", done));
    let next = 1;
    const send = (method, params = {}) =>
      new Promise((done) => {
        const id = next++;
        const listen = (data) => {
          const message = JSON.parse(String(data));
          if (message.id === id) {
            socket.off("message", listen);
            done(message.result);
          }
        };
        socket.on("message", listen);
        socket.send(JSON.stringify({ id, method, params }));
      });
    const evaluate = (expression) => send("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true });
    for (let tries = 0; tries < 60; tries++) {
      const ready = await evaluate('document.documentElement.dataset.ready === "1"');
      if (ready?.result?.value) break;
      await new Promise((done) => setTimeout(done, 500));
    }
    await evaluate(`window.vestrelBridge.call("useApp.unlock", {code: "${CODE}"}).catch(() => null)`);
    await new Promise((done) => setTimeout(done, 1500));
    const shot = await send("Page.captureScreenshot", { format: "png" });
    writeFileSync(join(out, "window.png"), Buffer.from(shot.data, "base64"));
    socket.close();
  } finally {
    try {
      process.kill(-child.pid, "SIGTERM");
    } catch {
      // Already gone.
    }
  }
}

const browser = await launchChromium();
try {
  if (standIn) {
    const outdir = buildPage();
    try {
      for (const phase of only ? [] : ["onboarding", "pins", "lock", "app"]) {
        const core = await startFakeCore({ outdir, app: { phase, pinReady: phase !== "onboarding" } });
        if (phase === "app") await frames(browser, core.url);
        else await shoot(browser, core.url, `screen-${phase}`, async () => undefined);
        await core.close();
      }
      if (!only || only === "messages") {
        await messages(browser, outdir);
        await people(browser, outdir);
      }
      if (!only || only === "groups") await groupShots(browser, outdir);
      if (!only || only === "feed") await feedShots(browser, outdir);
      if (!only || only === "network") await networkShots(browser, outdir);
    } finally {
      removeBuild(outdir);
    }
  } else {
    if (!program) throw new Error("name the program with --program or VESTREL_PROGRAM");
    let { child, url } = await startHeadless();
    await shoot(browser, url, "screen-onboarding", async () => undefined);
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForSelector('html[data-ready="1"]', { timeout: WAIT_MS });
    // A program that cannot onboard yet still gets its pictures taken, of the screen it shows.
    await call(page, "useApp.completeOnboarding", { packs: ["actu", "tech"], code: CODE, panicCode: PANIC }).catch((error) =>
      console.warn(`onboarding failed: ${error.message}`),
    );
    await context.close();
    await frames(browser, url);
    child.kill("SIGTERM");
    await new Promise((done) => child.once("exit", done));
    ({ child, url } = await startHeadless());
    await shoot(browser, url, "screen-lock", async () => undefined);
    child.kill("SIGTERM");
    await new Promise((done) => child.once("exit", done));
    if (windowShot) await desktopWindow();
    const outdir = buildPage();
    try {
      await messages(browser, outdir);
      await people(browser, outdir);
      await groupShots(browser, outdir);
    } finally {
      removeBuild(outdir);
    }
  }
} finally {
  await browser.close();
  rmSync(scratch, { recursive: true, force: true });
}
console.log(`pictures in ${out}`);
