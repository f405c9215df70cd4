// The real page in headless Chromium against `vestrel --headless`: it loads, reaches the bridge,
// shows its texts in the chosen language, and the bridge stays closed to anyone else.
// VESTREL_PROGRAM names the program; VESTREL_CHROMIUM the browser (default /usr/bin/chromium).
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
const catalogue = (id) => JSON.parse(readFileSync(join(here, "../../client/ui/i18n", `${id}.json`), "utf8"));
const texts = { fr: catalogue("fr"), en: catalogue("en"), de: catalogue("de"), ar: catalogue("ar"), pt: catalogue("pt") };
const WAIT_MS = 20_000;

// Nothing may leave the machine: no background traffic, and every name but 127.0.0.1 unresolvable.
const chromiumArgs = [
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
  "--disable-quic",
  "--disable-gpu",
  "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
  ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
];

let program;
let home;
let browser;
let pageUrl;
let port;
let token;

function startProgram() {
  const executable = process.env.VESTREL_PROGRAM;
  assert.ok(executable, "VESTREL_PROGRAM names the program");
  home = mkdtempSync(join(tmpdir(), "vestrel-ui-"));
  program = spawn(executable, ["--headless", "--port", "0"], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_CONFIG_HOME: join(home, "config") },
    stdio: ["ignore", "pipe", "inherit"],
  });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the program printed no address")), WAIT_MS);
    program.once("exit", (code) => reject(new Error(`the program ended early (${code})`)));
    createInterface({ input: program.stdout }).once("line", (line) => {
      clearTimeout(timer);
      resolve(line.trim());
    });
  });
}

async function openPage(locale) {
  const context = await browser.newContext({ locale });
  const page = await context.newPage();
  await page.goto(pageUrl);
  await page.waitForSelector('html[data-ready="1"]', { timeout: WAIT_MS });
  return page;
}

async function pickLanguage(page, choice) {
  await Promise.all([page.waitForEvent("load", { timeout: WAIT_MS }), page.selectOption("#language", choice)]);
  await page.waitForSelector('html[data-ready="1"]', { timeout: WAIT_MS });
}

async function shown(page) {
  return page.evaluate(() => ({
    lang: document.documentElement.lang,
    dir: document.documentElement.dir,
    status: document.getElementById("ghost-status")?.textContent ?? "",
    label: document.querySelector(".language-picker span")?.textContent ?? "",
    stored: localStorage.getItem("vestrel.lang"),
  }));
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

before(async () => {
  pageUrl = await startProgram();
  const match = /^http:\/\/127\.0\.0\.1:(\d+)\/#token=([0-9a-f]{64})$/.exec(pageUrl);
  assert.ok(match, `printed address: ${pageUrl}`);
  port = Number(match[1]);
  token = match[2];
  browser = await chromium.launch({
    executablePath: process.env.VESTREL_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: chromiumArgs,
  });
});

after(async () => {
  await browser?.close();
  program?.kill("SIGTERM");
  if (home) rmSync(home, { recursive: true, force: true });
});

test("the page loads, the bridge answers, and the page knows it is on the web", async () => {
  const page = await openPage("fr-FR");
  const operations = await page.evaluate(() => window.vestrelBridge.call("bridge.operations"));
  assert.ok(Array.isArray(operations));
  assert.ok(operations.includes("bridge.operations"));
  assert.ok(!operations.includes("ghost_status"));
  assert.equal(await page.getAttribute("#ghost-status", "data-platform"), "web");
  await page.context().close();
});

test("French by default, another language after switching, Arabic right to left", async () => {
  const page = await openPage("fr-FR");
  assert.deepEqual(await shown(page), {
    lang: "fr",
    dir: "ltr",
    status: texts.fr["ghost.web"],
    label: texts.fr["settings.lang"],
    stored: null,
  });

  await pickLanguage(page, "de");
  assert.deepEqual(await shown(page), {
    lang: "de",
    dir: "ltr",
    status: texts.de["ghost.web"],
    label: texts.de["settings.lang"],
    stored: "de",
  });
  assert.equal(await page.inputValue("#language"), "de");

  await pickLanguage(page, "ar");
  const arabic = await shown(page);
  assert.equal(arabic.lang, "ar");
  assert.equal(arabic.dir, "rtl");
  assert.equal(arabic.status, texts.ar["ghost.web"]);

  await pickLanguage(page, "auto");
  const automatic = await shown(page);
  assert.equal(automatic.lang, "fr");
  assert.equal(automatic.dir, "ltr");
  assert.equal(automatic.stored, null);
  await page.context().close();
});

test("automatic choice follows the browser's languages", async () => {
  for (const [locale, expected] of [
    ["pt-BR", "pt"],
    ["sv-SE", "en"],
  ]) {
    const page = await openPage(locale);
    const view = await shown(page);
    assert.equal(view.lang, expected, locale);
    assert.equal(view.status, texts[expected]["ghost.web"], locale);
    await page.context().close();
  }
});

test("the bridge refuses a page without the token and a page from another origin", async () => {
  const page = await openPage("fr-FR");
  const bridge = `ws://127.0.0.1:${port}/bridge`;
  assert.equal(await bridgeOpens(page, `${bridge}?token=${token}`), true);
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
    assert.equal(await bridgeOpens(foreign, `${bridge}?token=${token}`), false);
    await context.close();
  } finally {
    other.close();
  }
});
