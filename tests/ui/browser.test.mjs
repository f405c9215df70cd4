// The real page in headless Chromium against `vestrel --headless`: it loads and reaches the
// bridge, its operation table matches the core's, a new user goes from the welcome screen to
// the frame, a restart on the same data folder asks for the code, and the bridge stays closed
// to anyone else. VESTREL_PROGRAM names the program; VESTREL_CHROMIUM the browser.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { seriousFindings } from "./accessibility.mjs";
import { launchChromium } from "./chromium.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const catalogue = (id) => JSON.parse(readFileSync(join(here, "../../client/ui/i18n", `${id}.json`), "utf8"));
const fr = catalogue("fr");
const WAIT_MS = 30_000;
const CODE = "246810";
const PANIC = "135790";

// The page's table of the operations every core answers, read from its source.
function pageOperations() {
  const source = readFileSync(join(here, "../../client/ui/src/operations.ts"), "utf8");
  const block = /CORE_OPERATIONS[^=]*=\s*\(\s*\[([\s\S]*?)\]/.exec(source);
  assert.ok(block, "the operation table");
  return [...block[1].matchAll(/"([\w.]+)"/g)].map((match) => match[1]);
}

let home;
let browser;
let program;

// Every outside channel off: this test talks to nothing but the program.
function writeEndpoints() {
  const file = join(home, "endpoints.json");
  const lists = ["defaultRelays", "dohResolvers", "dropSigners", "dropTextUrls", "dropDnsNames", "ensNames", "publicRelayLists", "ethRpc", "stunServers", "mediaServers", "lanScanPrefixes"];
  const texts = ["dropKey", "ensTextKey", "ensRegistry", "turnCredentialService", "explorer", "updateServer"];
  const endpoints = { dropNostr: false };
  for (const key of lists) endpoints[key] = [];
  for (const key of texts) endpoints[key] = "";
  writeFileSync(file, JSON.stringify(endpoints));
  return file;
}

function startProgram() {
  const executable = process.env.VESTREL_PROGRAM;
  assert.ok(executable, "VESTREL_PROGRAM names the program");
  program = spawn(executable, ["--headless", "--port", "0"], {
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, "data"),
      XDG_CONFIG_HOME: join(home, "config"),
      VESTREL_DATA_DIR: join(home, "profile"),
      VESTREL_ENDPOINTS: join(home, "endpoints.json"),
    },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const started = program;
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the program printed no address")), WAIT_MS);
    started.once("exit", (code) => reject(new Error(`the program ended early (${code})`)));
    createInterface({ input: started.stdout }).once("line", (line) => {
      clearTimeout(timer);
      const url = line.trim();
      const match = /^http:\/\/127\.0\.0\.1:(\d+)\/#token=([0-9a-f]{64})$/.exec(url);
      assert.ok(match, `printed address: ${url}`);
      resolve({ url, port: Number(match[1]), token: match[2] });
    });
  });
}

async function stopProgram() {
  if (!program || program.exitCode !== null) return;
  const ended = new Promise((resolve) => program.once("exit", resolve));
  program.kill("SIGTERM");
  await ended;
}

async function openPage(url, locale = "fr-FR") {
  const context = await browser.newContext({ locale, viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector('html[data-ready="1"]', { timeout: WAIT_MS });
  return page;
}

// Tries the bridge from inside `page`; true when the socket opened.
function bridgeOpens(page, url) {
  return page.evaluate(
    (address) =>
      new Promise((resolve) => {
        const socket = new WebSocket(address);
        socket.onopen = () => {
          socket.close();
          resolve(true);
        };
        socket.onerror = () => resolve(false);
        socket.onclose = () => resolve(false);
      }),
    url,
  );
}

let first;

before(async () => {
  home = mkdtempSync(join(tmpdir(), "vestrel-ui-"));
  writeEndpoints();
  first = await startProgram();
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await stopProgram();
  if (home) rmSync(home, { recursive: true, force: true });
});

let coreOperations = [];

// The lifecycle and look stores may not be in this core yet; their tests wait for them.
const lifecycle = () => (coreOperations.includes("useApp.state") ? false : "the core has no application store yet");
const looks = () => (coreOperations.includes("look.state") ? false : "the core has no look store yet");

test("the page reaches the bridge and knows it is on the web", async () => {
  const page = await openPage(first.url);
  coreOperations = await page.evaluate(() => window.vestrelBridge.call("bridge.operations"));
  assert.ok(Array.isArray(coreOperations));
  assert.ok(coreOperations.includes("bridge.operations"));
  assert.ok(!coreOperations.includes("ghost_status"));
  await page.context().close();
});

test("the page's operation table names operations of the core", (t) => {
  if (lifecycle()) return t.skip(lifecycle());
  const missing = pageOperations().filter((op) => !coreOperations.includes(op));
  assert.deepEqual(missing, []);
});

test("the language follows the browser's, right to left in Arabic, its catalogue fetched", async () => {
  for (const [locale, expected, dir] of [
    ["pt-BR", "pt", "ltr"],
    ["sv-SE", "en", "ltr"],
    ["ar-EG", "ar", "rtl"],
    ["fr-FR", "fr", "ltr"],
  ]) {
    const page = await openPage(first.url, locale);
    const shown = await page.evaluate(() => ({ lang: document.documentElement.lang, dir: document.documentElement.dir }));
    assert.deepEqual(shown, { lang: expected, dir }, locale);
    // Before the core answers with a phase, the splash names itself in the page's language.
    const label = await page.evaluate(() => document.querySelector('[data-screen="boot"]')?.getAttribute("aria-label") ?? null);
    if (label !== null) assert.equal(label, catalogue(expected)["boot.label"], locale);
    await page.context().close();
  }
});

test("a new user reaches the frame; after a restart the lock screen takes the code", async (t) => {
  if (lifecycle()) return t.skip(lifecycle());
  let page = await openPage(first.url);
  await page.waitForSelector('[data-screen="onboarding"]', { timeout: WAIT_MS });
  assert.equal(await page.textContent("h1"), fr["on.welcome"]);
  assert.deepEqual(await seriousFindings(page), []);
  await page.click("#on-start");
  await page.click('[data-pack="actu"]');
  await page.click('[data-pack="culture"]');
  await page.click("#on-continue");
  assert.equal(await page.locator("#words-main li").count(), 12);
  await page.click("#words-noted");
  await page.fill('#onboarding-codes input[name="code"]', CODE);
  await page.fill('#onboarding-codes input[name="panicCode"]', PANIC);
  await page.click('#onboarding-codes button[type="submit"]');
  await page.waitForSelector('[data-screen="app"]', { timeout: WAIT_MS });
  const npub = await page.evaluate(() => window.vestrelBridge.call("useApp.state").then((state) => state.npub));
  assert.match(npub, /^npub1/);
  await page.context().close();

  await stopProgram();
  const second = await startProgram();
  page = await openPage(second.url);
  await page.waitForSelector('[data-screen="lock"]', { timeout: WAIT_MS });
  const field = page.locator('.lock-form input[name="code"]');
  await field.pressSequentially("9a9b9c9d9e9f9g9h9i9j9k9l9");
  assert.equal(await field.inputValue(), "999999999999");
  await field.fill("111111");
  await page.click("#lock-open");
  await page.waitForSelector("#lock-error", { timeout: WAIT_MS });
  assert.equal(await page.textContent("#lock-error"), "PIN invalide");
  await page.waitForFunction(() => document.querySelector('.lock-form input[name="code"]').value === "");
  await field.fill(CODE);
  await page.click("#lock-open");
  await page.waitForSelector('[data-screen="app"]', { timeout: WAIT_MS });
  await page.click('#rail [data-tab="moi"]');
  assert.equal(await page.textContent("#npub"), npub);
  await page.context().close();
  first = second;
});

test("the discreet tool hides and reveals with the real core: a secret phrase, then a contact's key", async (t) => {
  if (lifecycle()) return t.skip(lifecycle());
  if (!coreOperations.includes("discreet.hide")) return t.skip("the core has no discreet mode yet");
  const page = await openPage(first.url);
  await page.waitForSelector('[data-screen="app"]', { timeout: WAIT_MS });
  const npub = await page.evaluate(() => window.vestrelBridge.call("useApp.state").then((state) => state.npub));
  await page.click('#rail [data-tab="settings"]');
  await page.click("#cat-privacy");
  await page.waitForSelector("#panel-discret");
  const secret = "Le double des clés est chez Léa 🔑";
  const roundTrip = async () => {
    await page.getByLabel(fr["discret.placeholder"], { exact: true }).fill(secret);
    await page.click("#discret-hide");
    await page.waitForSelector("#discret-cover", { timeout: WAIT_MS });
    const cover = await page.inputValue("#discret-cover");
    assert.ok(cover.length > 40 && !cover.includes(secret), cover);
    await page.getByLabel(fr["discret.tool.paste"], { exact: true }).fill(cover);
    await page.click("#discret-reveal");
    await page.waitForSelector(`#discret-reveal-result:has-text("${secret}")`, { timeout: WAIT_MS });
  };
  await page.getByLabel(fr["discret.key"], { exact: true }).fill("la mer est calme ce soir");
  await roundTrip();
  // Another phrase finds nothing in the same text.
  await page.getByLabel(fr["discret.key"], { exact: true }).fill("une autre phrase");
  await page.click("#discret-reveal");
  await page.waitForSelector(`#discret-reveal-result:has-text("${fr["discret.tool.none"]}")`, { timeout: WAIT_MS });
  // The key shared with a contact (here the account itself): the page only names the contact.
  await page.getByText(fr["discret.tool.withContact"]).click();
  await page.getByLabel(fr["discret.tool.peerKey"], { exact: true }).fill(npub);
  await roundTrip();
  assert.deepEqual(await seriousFindings(page), []);
  await page.context().close();
});

test("people: one's generated name, identicons from the core, and a new name from the profile editor", async (t) => {
  if (lifecycle()) return t.skip(lifecycle());
  const page = await openPage(first.url);
  await page.waitForSelector('[data-screen="app"]', { timeout: WAIT_MS });
  const pubkey = await page.evaluate(() => window.vestrelBridge.call("useApp.state").then((state) => state.pubkey));
  const generated = await page.evaluate((key) => window.vestrelBridge.call("people.displayName", { pubkey: key }), pubkey);
  assert.match(generated, /^\S+ \S+ \d{2}$/);
  // The core draws identicons and serves them beside the page.
  const address = await page.evaluate((key) => window.vestrelBridge.call("people.identicon", { pubkey: key, size: 64 }), pubkey);
  assert.equal(address, `/identicon-${pubkey}-64.png`);
  const answer = await page.evaluate((url) => fetch(url).then((r) => ({ status: r.status, type: r.headers.get("content-type") })), address);
  assert.deepEqual(answer, { status: 200, type: "image/png" });
  assert.equal(await page.evaluate(() => fetch("/identicon-abc-64.png").then((r) => r.status)), 404);
  await page.click('#rail [data-tab="moi"]');
  await page.waitForFunction((name) => document.querySelector(".identity-display bdi")?.textContent === name, generated, { timeout: WAIT_MS });
  await page.waitForFunction(() => document.querySelector(".identity-head img")?.naturalWidth > 0, null, { timeout: WAIT_MS });
  await page.click("#edit-profile");
  await page.fill('#profile-editor input[name="display-name"]', "Zoé");
  await page.click("#profile-save");
  await page.waitForSelector("#profile-editor", { state: "detached", timeout: WAIT_MS });
  await page.waitForFunction(() => document.querySelector(".identity-display bdi")?.textContent === "Zoé", null, { timeout: WAIT_MS });
  assert.deepEqual(await seriousFindings(page), []);
  await page.context().close();
});

test("the messages tab with the real chat store: a pasted key, a text and its status, clearing", async (t) => {
  if (lifecycle()) return t.skip(lifecycle());
  if (!coreOperations.includes("useChat.state")) return t.skip("the core has no chat store yet");
  const page = await openPage(first.url);
  await page.waitForSelector('[data-screen="app"]', { timeout: WAIT_MS });
  await page.click('#rail [data-tab="messages"]');
  const peer = "3bf0c63fcb93463407af97a5e5ee64fa883d107ef9e558472c4eb9aaaefa459d";
  await page.fill("#chat-search", peer);
  await page.click(`.conv-row[data-key="${peer}"]`);
  await page.waitForSelector("#chat-hello");
  await page.fill("#composer-field", "Bonjour depuis la page");
  await page.keyboard.press("Enter");
  // Every relay is off in this test: the text stays, marked as not gone.
  const bubble = page.locator("#thread .msg", { hasText: "Bonjour depuis la page" });
  await bubble.locator(`.msg-status:has-text("${fr["chat.failed"]}")`).waitFor({ timeout: WAIT_MS });
  await page.fill("#chat-search", "");
  await page.waitForSelector(`.conv-row[data-key="${peer}"]:not(.is-fresh)`);
  assert.deepEqual(await seriousFindings(page), []);
  await page.click("#conv-menu");
  await page.click("#menu-clear");
  await page.click("#dialog-confirm");
  await page.waitForSelector(`.toast:has-text("${fr["chat.clear.done"]}")`, { timeout: WAIT_MS });
  await page.waitForSelector("#chat-hello");
  assert.equal(await page.locator(`.conv-row[data-key="${peer}"]`).count(), 0);
  await page.context().close();
});

test("the groups tab with the real group store: a new group, a line, an invitation and its QR code", async (t) => {
  if (lifecycle()) return t.skip(lifecycle());
  if (!coreOperations.includes("groups.state")) return t.skip("the core has no group store yet");
  const page = await openPage(first.url);
  await page.waitForSelector('[data-screen="app"]', { timeout: WAIT_MS });
  await page.click('#rail [data-tab="groups"]');
  await page.click("#group-new");
  await page.getByLabel(fr["group.name.placeholder"], { exact: true }).fill("Les voisins");
  const search = page.locator("#new-group-people input[type=search]");
  for (const key of ["82341f882b6eabcd2ba7f1ef90aad961cf074af15b9ef44a09f9d2a8fbfbe6a2", "32e1827635450ebb3c5a7d12c1f8e7b2b514439ac10a67eef3d9fd9c5c68e245"]) {
    await search.fill(key);
    await page.click(`.picker-row[data-key="${key}"]`);
  }
  await page.click("#new-group-create");
  await page.waitForSelector(`.toast:has-text("${fr["group.created"]}")`, { timeout: WAIT_MS });
  await page.waitForSelector("#chat-hello", { timeout: WAIT_MS });
  assert.equal(await page.textContent("#conv-title"), "Les voisins");
  assert.equal(await page.textContent("#group-count"), fr["group.memberCount"].replace("{n}", "3"));
  await page.fill("#composer-field", "Bonjour le groupe");
  await page.keyboard.press("Enter");
  // Every relay is off in this test: the line stays, marked as not gone.
  const bubble = page.locator("#thread .msg", { hasText: "Bonjour le groupe" });
  await bubble.locator(`.msg-status:has-text("${fr["chat.failed"]}")`).waitFor({ timeout: WAIT_MS });
  const key = await page.getAttribute("#conversation", "data-key");
  const preview = page.locator(`.group-row[data-key="${key}"] .conv-preview`);
  assert.equal(await preview.textContent(), fr["group.preview"].replace("{name}", fr["group.you"]).replace("{text}", "Bonjour le groupe"));
  // The core draws the invitation's QR code; the page's policy lets it show.
  await page.click("#group-info");
  await page.click("#invite-create");
  await page.waitForFunction(() => document.querySelector("#invite-qr")?.naturalWidth > 0, null, { timeout: WAIT_MS });
  assert.match(await page.inputValue("#invite-code"), /^VST1-/);
  assert.deepEqual(await seriousFindings(page), []);
  await page.context().close();
});

test("the chosen language is kept by the core and applies from the reload", async (t) => {
  if (looks()) return t.skip(looks());
  const page = await openPage(first.url, "pt-BR");
  assert.equal(await page.evaluate(() => document.documentElement.lang), "pt");
  await page.evaluate(() => window.vestrelBridge.call("look.setLang", { lang: "de" }));
  await page.reload();
  await page.waitForSelector('html[data-ready="1"]', { timeout: WAIT_MS });
  assert.equal(await page.evaluate(() => document.documentElement.lang), "de");
  await page.evaluate(() => window.vestrelBridge.call("look.setLang", { lang: "auto" }));
  await page.context().close();
});

test("the bridge refuses a page without the token and a page from another origin", async () => {
  const page = await openPage(first.url);
  const bridge = `ws://127.0.0.1:${first.port}/bridge`;
  assert.equal(await bridgeOpens(page, `${bridge}?token=${first.token}`), true);
  assert.equal(await bridgeOpens(page, bridge), false);
  assert.equal(await bridgeOpens(page, `${bridge}?token=${"0".repeat(64)}`), false);
  await page.context().close();

  // Another site on this machine that somehow learnt the token still cannot reach the bridge.
  const other = createServer((request, response) => {
    response.writeHead(200, { "Content-Type": "text/html" });
    response.end("<!doctype html><title>other</title>");
  });
  await new Promise((resolve) => other.listen(0, "127.0.0.1", resolve));
  try {
    const context = await browser.newContext();
    const foreign = await context.newPage();
    await foreign.goto(`http://127.0.0.1:${other.address().port}/`);
    assert.equal(await bridgeOpens(foreign, `${bridge}?token=${first.token}`), false);
    await context.close();
  } finally {
    other.close();
  }
});
