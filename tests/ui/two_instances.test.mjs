// Two people chat through the real page: a test relay on 127.0.0.1, two `vestrel --headless`
// programs each with its own data folder and an endpoints file that names only that relay, and
// one headless Chromium page on each. A writes to B's npub; B's list shows the text with its
// unread badge, which an effect does not raise; B opens the conversation and A reads "seen".
// A note written on one program shows in the feed of the other, which likes it and answers.
// VESTREL_PROGRAM names the program; VESTREL_CHROMIUM the browser.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { seriousFindings } from "./accessibility.mjs";
import { launchChromium } from "./chromium.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const fr = JSON.parse(readFileSync(join(here, "../../client/ui/i18n/fr.json"), "utf8"));
const WAIT_MS = 30_000;
const CODE = "246810";
const PANIC = "135790";

const children = [];
let home;
let browser;

// Waits for the first line of a child's standard output that `pattern` matches.
function firstLine(child, pattern, what) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${what} printed nothing`)), WAIT_MS);
    child.once("exit", (code) => reject(new Error(`${what} ended early (${code})`)));
    const lines = createInterface({ input: child.stdout });
    lines.on("line", (line) => {
      const match = pattern.exec(line.trim());
      if (!match) return;
      clearTimeout(timer);
      lines.close();
      resolve(match);
    });
  });
}

async function startRelay() {
  const dir = join(here, "../fixtures/relay");
  // The relay leaves when its standard input closes: it stays open until the relay is stopped.
  const relay = spawn(process.execPath, [join(dir, "server.js"), "--port", "0"], { cwd: dir, stdio: ["pipe", "pipe", "inherit"] });
  children.push(relay);
  const [, port] = await firstLine(relay, /^LISTENING (\d+)$/, "the relay");
  return `ws://127.0.0.1:${port}`;
}

// The only outside address is the test relay; every other channel is off.
function writeEndpoints(folder, relay) {
  const lists = ["dohResolvers", "dropSigners", "dropTextUrls", "dropDnsNames", "ensNames", "publicRelayLists", "ethRpc", "stunServers", "mediaServers", "lanScanPrefixes"];
  const texts = ["dropKey", "ensTextKey", "ensRegistry", "turnCredentialService", "explorer", "updateServer"];
  const endpoints = { defaultRelays: [relay], dropNostr: false };
  for (const key of lists) endpoints[key] = [];
  for (const key of texts) endpoints[key] = "";
  const file = join(folder, "endpoints.json");
  writeFileSync(file, JSON.stringify(endpoints));
  return file;
}

async function startProgram(name, relay) {
  const executable = process.env.VESTREL_PROGRAM;
  assert.ok(executable, "VESTREL_PROGRAM names the program");
  const folder = join(home, name);
  mkdirSync(folder);
  const program = spawn(executable, ["--headless", "--port", "0"], {
    env: {
      ...process.env,
      HOME: folder,
      XDG_DATA_HOME: join(folder, "data"),
      XDG_CONFIG_HOME: join(folder, "config"),
      VESTREL_DATA_DIR: join(folder, "profile"),
      VESTREL_ENDPOINTS: writeEndpoints(folder, relay),
    },
    stdio: ["ignore", "pipe", "inherit"],
  });
  children.push(program);
  const [url] = await firstLine(program, /^http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]{64}$/, name);
  return url;
}

// A new account through the welcome screens; the page ends in the frame.
async function onboard(url) {
  const context = await browser.newContext({ locale: "fr-FR", viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector('[data-screen="onboarding"]', { timeout: WAIT_MS });
  await page.click("#on-start");
  await page.click('[data-pack="actu"]');
  await page.click('[data-pack="culture"]');
  await page.click("#on-continue");
  await page.click("#words-noted");
  await page.fill('#onboarding-codes input[name="code"]', CODE);
  await page.fill('#onboarding-codes input[name="panicCode"]', PANIC);
  await page.click('#onboarding-codes button[type="submit"]');
  await page.waitForSelector('[data-screen="app"]', { timeout: WAIT_MS });
  return page;
}

const account = (page) => page.evaluate(() => window.vestrelBridge.call("useApp.state"));
const thread = (page, key) => page.evaluate((peer) => window.vestrelBridge.call("useChat.state").then((state) => state.threads[peer] ?? []), key);

before(async () => {
  home = mkdtempSync(join(tmpdir(), "vestrel-two-"));
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  for (const child of children.reverse()) {
    if (child.exitCode !== null) continue;
    const ended = new Promise((resolve) => child.once("exit", resolve));
    child.kill("SIGTERM");
    await ended;
  }
  if (home) rmSync(home, { recursive: true, force: true });
});

test("two programs chat through one relay: the text arrives unread, an effect does not count, reading it shows seen", async () => {
  const relay = await startRelay();
  const [urlA, urlB] = await Promise.all([startProgram("a", relay), startProgram("b", relay)]);
  const a = await onboard(urlA);
  const b = await onboard(urlB);
  const { pubkey: keyA } = await account(a);
  const { npub: npubB } = await account(b);

  // A opens a conversation with B's npub and writes.
  await a.click('#rail [data-tab="messages"]');
  await a.fill("#chat-search", npubB);
  await a.click(".conv-row.is-fresh");
  await a.waitForSelector("#chat-hello");
  await a.fill("#composer-field", "Salut B, tu me lis ?");
  await a.keyboard.press("Enter");
  const sent = a.locator("#thread .msg.is-mine", { hasText: "Salut B, tu me lis ?" });
  await sent.locator(`.msg-status:has-text("${fr["chat.sent"]}")`).waitFor({ timeout: WAIT_MS });

  // B: one unread text, on the tab and on the conversation's row.
  const tabBadge = b.locator('#rail [data-tab="messages"] .badge');
  await tabBadge.filter({ hasText: /^1$/ }).waitFor({ timeout: WAIT_MS });
  await b.click('#rail [data-tab="messages"]');
  const row = b.locator(`.conv-row[data-key="${keyA}"]`);
  await row.locator(".badge", { hasText: /^1$/ }).waitFor({ timeout: WAIT_MS });
  assert.match(await row.locator(".conv-preview").textContent(), /Salut B, tu me lis \?/);

  // An effect line arrives too, and the count stays at one.
  const { pubkey: keyB } = await account(b);
  assert.equal(await a.evaluate((key) => window.vestrelBridge.call("useChat.sendEffect", { key, fx: "wizz" }), keyB), true);
  for (let tries = 0; !(await thread(b, keyA)).some((line) => line.type === "effect"); tries++) {
    assert.ok(tries < 300, "the effect never arrived");
    await b.waitForTimeout(100);
  }
  assert.equal(await row.locator(".badge").textContent(), "1");
  assert.equal(await tabBadge.textContent(), "1");
  assert.deepEqual(await seriousFindings(b), [], "list with an unread conversation");

  // B reads it: the badge goes, and A's line turns to "seen".
  await row.click();
  await b.locator("#thread .msg.is-theirs", { hasText: "Salut B, tu me lis ?" }).waitFor({ timeout: WAIT_MS });
  await b.waitForSelector('#rail [data-tab="messages"] .badge', { state: "detached", timeout: WAIT_MS });
  await sent.locator(`.msg-status:has-text("${fr["chat.seen"]}")`).waitFor({ timeout: WAIT_MS });
  assert.equal(await a.locator("#thread .msg-status").count(), 1, "the status under the last own text only");
  await a.context().close();
  await b.context().close();
});

test("a note written on one program reaches the other's feed through the relay; its like and reply come back", async () => {
  const relay = await startRelay();
  const [urlA, urlB] = await Promise.all([startProgram("feed-a", relay), startProgram("feed-b", relay)]);
  const a = await onboard(urlA);
  const b = await onboard(urlB);
  const words = "Bonjour le réseau, première lumière allumée !";

  await a.click("#composer-pill");
  await a.fill("#composer-text", words);
  await a.click("#composer-publish");
  await a.waitForSelector(".toast:has-text(\"Publié. Ta voix circule.\")", { timeout: WAIT_MS });
  await a.locator(".feed-list .note-body", { hasText: words }).waitFor({ timeout: WAIT_MS });

  // B never followed A: the note's proof of work lets it in.
  const card = b.locator(".feed-list .note-card", { hasText: words });
  await card.waitFor({ timeout: WAIT_MS });
  assert.equal(await card.locator(".follow-pill").count(), 1, "a stranger's note offers to follow");

  // B likes it and answers in its thread; A's card counts both.
  await card.locator(".note-like").click();
  await card.locator(".note-like[aria-pressed=\"true\"]").waitFor({ timeout: WAIT_MS });
  await card.locator(".note-reply").click();
  await b.waitForSelector("#thread .note-at-root", { timeout: WAIT_MS });
  await b.fill("#thread-reply-text", "Bien reçu !");
  await b.keyboard.press("Enter");
  await b.waitForSelector("#thread-count", { timeout: WAIT_MS });
  assert.equal(await b.textContent("#thread-count"), `1 ${fr["thread.one"]}`);
  const mine = a.locator(".feed-list .note-card", { hasText: words });
  await mine.locator(".note-like .note-count", { hasText: /^1$/ }).waitFor({ timeout: WAIT_MS });
  await mine.locator(".note-reply .note-count", { hasText: /^1$/ }).waitFor({ timeout: WAIT_MS });
  await a.context().close();
  await b.context().close();
});
