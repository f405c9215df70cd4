// The real page in headless Chromium against a stand-in core (fake_core.mjs): layouts at the
// breakpoints, the back action, the lifecycle screens' behaviour, the look and the language,
// reconnection, and an accessibility check of every screen.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { seriousFindings } from "./accessibility.mjs";
import { onStandIn, standInSuite } from "./stand_in_page.mjs";
import { chatMessage, DISCREET_COVER, DISCREET_SECRET, GOOD_CODE } from "./fake_core.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const catalogue = (id) => JSON.parse(readFileSync(join(here, "../../client/ui/i18n", `${id}.json`), "utf8"));
const fr = catalogue("fr");
const WAIT_MS = 15_000;

const suite = standInSuite();

const withPage = (setup, run) => onStandIn(suite.browser, suite.outdir, setup, run);

// The page shows a choice before the core hears of it; wait until the call arrived.
async function waitForCall(core, matches) {
  for (let tries = 0; tries < 200; tries++) {
    const found = core.calls.find(matches);
    if (found) return found;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  assert.fail("the call never arrived");
}

test("rail or tab bar at 700 and 701 px; settings split at 1000 px but not at 999 px", async () => {
  await withPage({ app: { phase: "app", pinReady: true, tab: "settings" } }, async (page) => {
    const cases = [
      [700, { rail: false, tabBar: true, context: false }],
      [701, { rail: true, tabBar: false, context: true }],
    ];
    for (const [width, expected] of cases) {
      await page.setViewportSize({ width, height: 800 });
      // The frame redraws after the resize event; wait for the width's layout, then compare.
      await page
        .waitForFunction((w) => document.documentElement.clientWidth === w && !!document.getElementById(w <= 700 ? "tab-bar" : "rail"), width, { timeout: 5000 })
        .catch(() => undefined);
      const shown = () => ({
        rail: !!document.getElementById("rail"),
        tabBar: !!document.getElementById("tab-bar"),
        context: !!document.getElementById("context"),
      });
      assert.deepEqual(await page.evaluate(shown), expected, `${width} px`);
    }
    await page.setViewportSize({ width: 999, height: 800 });
    await page.waitForSelector("#view-settings:not(.is-split) .hub-list");
    assert.equal(await page.locator(".hub-page").count(), 0);
    await page.click("#cat-security");
    await page.waitForSelector('.hub-page[data-category="security"] #settings-back');
    await page.setViewportSize({ width: 1000, height: 800 });
    await page.waitForSelector("#view-settings.is-split .hub-list");
    assert.equal(await page.locator('.hub-page[data-category="security"]').count(), 1);
    assert.equal(await page.locator("#settings-back").count(), 0);
  });
});

test("a folded rail unfolds, and stores it, when the window narrows under 701 px", async () => {
  await withPage({ app: { phase: "app", pinReady: true } }, async (page, core) => {
    await page.click("#rail-fold");
    await page.waitForSelector("#rail.is-compact");
    await waitForCall(core, (call) => call.op === "look.setLayout" && call.args.railCompact === true);
    await page.setViewportSize({ width: 640, height: 800 });
    await page.waitForSelector("#tab-bar");
    await waitForCall(core, (call) => call.op === "look.setLayout" && call.args.railCompact === false);
    await page.setViewportSize({ width: 1100, height: 800 });
    await page.waitForSelector("#rail:not(.is-compact)");
    // The folds live in the core's preferences, not in the page's storage.
    assert.equal(await page.evaluate(() => localStorage.length), 0);
  });
});

test("the rail and the context panel open folded as the core's preferences say", async () => {
  const look = { railCompact: true, contextCollapsed: true };
  await withPage({ app: { phase: "app", pinReady: true }, look }, async (page, core) => {
    await page.waitForSelector("#rail.is-compact");
    await page.waitForSelector("#context-unfold");
    await page.click("#context-unfold");
    await page.waitForSelector("#context");
    await waitForCall(core, (call) => call.op === "look.setLayout" && call.args.contextCollapsed === false);
  });
});

test("the network pill and « Voir les détails » open the relays with their statuses and the outbox", async () => {
  const relays = [
    { url: "wss://relay.one.example", status: "open" },
    { url: "wss://relay.two.example", status: "closed" },
    { url: "wss://relay.three.example", status: "connecting" },
  ];
  await withPage({ app: { phase: "app", pinReady: true }, relays, outbox: 3 }, async (page, core) => {
    await page.waitForSelector("#net-pill.is-live");
    assert.match(await page.textContent("#net-pill"), /1 relais/);
    assert.equal(await page.textContent("#open-relays"), "1");
    await page.click("#net-pill");
    await page.waitForSelector('.hub-page[data-category="network"] #relay-rows');
    assert.equal(
      (await page.textContent("#net-relays-title")).trim(),
      fr["net.relays"].replace("{open}", "1").replace("{total}", "3"),
    );
    const rows = await page.$$eval(".relay-row", (items) => items.map((item) => [item.querySelector(".relay-url").textContent, item.querySelector(".relay-status").textContent]));
    assert.deepEqual(rows, [
      ["relay.one.example", fr["net.status.open"]],
      ["relay.two.example", fr["net.status.closed"]],
      ["relay.three.example", fr["net.status.connecting"]],
    ]);
    assert.equal(await page.textContent("#outbox-count"), "3");

    // An Internet relay without encryption is refused with the catalogue's text; a good one joins.
    await page.fill("#relay-add input", "ws://relay.plain.example");
    await page.click("#relay-add button[type=submit]");
    await page.waitForSelector(`#relay-add .field-error:has-text("${fr["relay.insecure"].slice(0, 20)}")`);
    await page.fill("#relay-add input", "wss://relay.four.example");
    await page.click("#relay-add button[type=submit]");
    await page.waitForSelector('.relay-row[data-relay="wss://relay.four.example"]');
    await page.click('.relay-row[data-relay="wss://relay.two.example"] .relay-remove');
    await page.waitForFunction(() => !document.querySelector('.relay-row[data-relay="wss://relay.two.example"]'));
    assert.ok(core.calls.some((call) => call.op === "relays.remove" && call.args.url === "wss://relay.two.example"));

    // The context panel's button leads to the same page.
    await page.click(".rail-tab[data-tab='feed']");
    await page.click("#context .btn-secondary");
    await page.waitForSelector('.hub-page[data-category="network"]');
    assert.deepEqual(await seriousFindings(page), []);
  });
});

test("categories without any section are not offered", async () => {
  await withPage({ app: { phase: "app", pinReady: true, tab: "settings" } }, async (page) => {
    await page.waitForSelector("#cat-network");
    for (const empty of ["media", "calls"]) assert.equal(await page.locator(`#cat-${empty}`).count(), 0, empty);
    for (const shown of ["look", "privacy", "security", "network"]) assert.equal(await page.locator(`#cat-${shown}`).count(), 1, shown);
  });
});

test("Escape goes back, but not from a text field; the settings category closes before the tab", async () => {
  const app = { phase: "app", pinReady: true, pinShort: true, tab: "moi" };
  await withPage({ app, viewport: { width: 900, height: 800 } }, async (page, core) => {
    await page.keyboard.press("Escape");
    await page.waitForSelector('[data-tab="feed"].frame');
    await page.click('#rail [data-tab="settings"]');
    await page.click("#cat-security");
    await page.click("#sec-codes summary");
    await page.focus('#sec-codes-form input[name="code"]');
    await page.keyboard.press("Escape");
    assert.equal(await page.locator('.hub-page[data-category="security"]').count(), 1);
    await page.click("#category-title");
    await page.keyboard.press("Escape");
    await page.waitForSelector("#view-settings .hub-list");
    await page.keyboard.press("Escape");
    await page.waitForSelector('[data-tab="feed"].frame');
    await waitForCall(core, (call) => call.op === "useApp.setTab" && call.args.tab === "feed");
  });
});

test("onboarding: welcome, two of the packs, the words once, the codes, then the frame", async () => {
  await withPage({ app: { phase: "onboarding" } }, async (page, core) => {
    assert.deepEqual(await seriousFindings(page), [], "welcome");
    await page.click("#on-start");
    const button = page.locator("#on-continue");
    assert.equal(await button.textContent(), "Encore 2 sujets à choisir");
    for (const pack of ["actu", "tech", "humour"]) await page.click(`[data-pack="${pack}"]`);
    assert.deepEqual(await page.locator('.pack[aria-pressed="true"]').evaluateAll((nodes) => nodes.map((n) => n.dataset.pack)), ["tech", "humour"]);
    assert.equal(await button.textContent(), fr["on.continue.codes"]);
    assert.deepEqual(await seriousFindings(page), [], "interests");
    await button.click();
    assert.equal(await page.locator("#words-main li").count(), 12);
    assert.equal(await page.locator("#words-backup li").count(), 12);
    assert.deepEqual(await seriousFindings(page), [], "words");
    await page.click("#words-noted");
    await page.fill('#onboarding-codes input[name="code"]', "24a68-10");
    await page.fill('#onboarding-codes input[name="panicCode"]', "246810");
    assert.equal(await page.inputValue('#onboarding-codes input[name="code"]'), "246810");
    await page.click('#onboarding-codes button[type="submit"]');
    assert.equal(await page.locator("#onboarding-codes .form-error").textContent(), fr["on.restore.diff"]);
    await page.fill('#onboarding-codes input[name="panicCode"]', "1357");
    await page.click('#onboarding-codes button[type="submit"]');
    assert.equal(await page.locator("#onboarding-codes .form-error").textContent(), fr["codes.short"]);
    // Six digits typed: the complaint goes at once; the panic code's hint says what it erases.
    await page.fill('#onboarding-codes input[name="panicCode"]', "135790");
    assert.equal(await page.locator("#onboarding-codes .form-error").count(), 0);
    assert.ok((await page.textContent("#onboarding-codes")).includes(fr["codes.panic.erases"]));
    assert.deepEqual(await seriousFindings(page), [], "codes");
    await page.click('#onboarding-codes button[type="submit"]');
    await page.waitForSelector('[data-screen="app"]');
    const done = core.calls.find((call) => call.op === "useApp.completeOnboarding");
    assert.deepEqual(done.args, { packs: ["tech", "humour"], code: "246810", panicCode: "135790" });
  });
});

test("lock: digits only, twelve at most; a wrong code shakes and empties; the right one enters", async () => {
  await withPage({ app: { phase: "lock", pinReady: true, mnemonicOnce: null, backupMnemonicOnce: null } }, async (page) => {
    assert.deepEqual(await seriousFindings(page), [], "lock");
    const field = page.locator('.lock-form input[name="code"]');
    await field.pressSequentially("12ab3456789012345");
    assert.equal(await field.inputValue(), "123456789012");
    assert.equal(await field.getAttribute("aria-label"), "12 chiffre(s) saisi(s)");
    await page.click("#lock-open");
    await page.waitForSelector('[data-shaking="1"]');
    assert.equal(await page.locator("#lock-error").textContent(), "PIN invalide");
    assert.equal(await field.inputValue(), "");
    await page.waitForSelector('[data-shaking="0"]');
    await field.fill(GOOD_CODE);
    await field.press("Enter");
    await page.waitForSelector('[data-screen="app"]');
  });
});

test("the mandatory codes screen and the security settings", async () => {
  await withPage({ app: { phase: "pins", mnemonicOnce: null, backupMnemonicOnce: null } }, async (page, core) => {
    assert.deepEqual(await seriousFindings(page), [], "pins");
    await page.fill('#pins-form input[name="code"]', "123456");
    await page.fill('#pins-form input[name="panicCode"]', "654321");
    await page.click('#pins-form button[type="submit"]');
    await page.waitForSelector('[data-screen="app"]');
    await page.click('#rail [data-tab="settings"]');
    await page.click("#cat-security");
    assert.equal(await page.textContent("#protection-status"), fr["sec.protected"]);
    await page.selectOption("#lock-delay", "60");
    await waitForCall(core, (call) => call.op === "useApp.setLockDelay" && call.args.seconds === 60);
    await page.click("#sec-words summary");
    // The words show only after the secret code: a wrong one is refused with a toast.
    await page.fill('#sec-words input[name="revealCode"]', "000000");
    await page.click("#reveal-words");
    await page.waitForSelector(".toast:has-text('PIN invalide')");
    assert.equal(await page.locator("#words-backup").count(), 0);
    await page.fill('#sec-words input[name="revealCode"]', GOOD_CODE);
    await page.click("#reveal-words");
    await page.waitForSelector("#words-backup");
    assert.deepEqual(await seriousFindings(page), [], "security");
    await page.click("#lock-now");
    await page.waitForSelector('[data-screen="lock"]');
  });
});

test("an English user reads the core's refusals in English", async () => {
  const en = catalogue("en");
  await withPage({ app: { phase: "app", pinReady: true, tab: "settings" }, locale: "en-US" }, async (page) => {
    await page.click("#cat-security");
    await page.click("#sec-words summary");
    await page.fill('#sec-words input[name="revealCode"]', "000000");
    await page.click("#reveal-words");
    await page.waitForSelector(`.toast:has-text("${en["error.badPin"]}")`);
    assert.equal(await page.locator(".toast:has-text('PIN invalide')").count(), 0);
  });
});

test("lock: a lock-out counts down and holds the form until it ends", async () => {
  const lockUntil = Date.now() + 60_000;
  await withPage({ app: { phase: "lock", pinReady: true, lockUntil, error: "trop d’essais, attends 60s" } }, async (page, core) => {
    const pattern = new RegExp(`^${fr["lock.wait"].replace(/[.*+?^$()|[\]\\]/g, "\\$&").replace("{n}", "(\\d+)")}$`);
    const seconds = async () => Number((await page.textContent("#lock-wait")).match(pattern)?.[1]);
    const first = await seconds();
    assert.ok(first > 0 && first <= 60, `${first}`);
    await page.fill('.lock-form input[name="code"]', GOOD_CODE);
    assert.equal(await page.locator("#lock-open").isDisabled(), true);
    // It counts down by itself, and the form comes back once the lock-out ends.
    await page.waitForFunction((n) => Number(document.querySelector("#lock-wait")?.textContent?.match(/\d+/)?.[0]) < n, first);
    core.push("useApp", { lockUntil: Date.now() + 1200 });
    await page.waitForSelector("#lock-wait", { state: "detached", timeout: WAIT_MS });
    assert.equal(await page.locator("#lock-open").isDisabled(), false);
  });
});

test("the look panel changes the look at once, and the language reloads the page in it", async () => {
  await withPage({ app: { phase: "app", pinReady: true, tab: "settings" } }, async (page, core) => {
    assert.deepEqual(await seriousFindings(page), [], "look");
    await page.click('[data-style-card="durnove"]');
    await page.waitForFunction(() => document.documentElement.dataset.style === "durnove");
    const accentRule = () => page.evaluate(() => [...document.getElementById("vestrel-accent").sheet.cssRules].map((rule) => rule.cssText).join(""));
    assert.equal(await accentRule(), "");
    await page.click('label:has(input[name="theme"][value="light"])');
    await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
    await page.click('input[name="accent"][aria-label="Rose"]', { force: true });
    await page.waitForFunction(() => [...document.getElementById("vestrel-accent").sheet.cssRules].some((rule) => rule.cssText.includes("--color-brass:")));
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--color-on-brass").trim()), "#ffffff");
    await waitForCall(core, (call) => call.op === "look.setAccent" && call.args.accent === "#f472b6");
    await Promise.all([page.waitForEvent("load"), page.click('label[lang="ar"]')]);
    await page.waitForSelector('html[data-ready="1"]');
    assert.deepEqual(await page.evaluate(() => [document.documentElement.lang, document.documentElement.dir]), ["ar", "rtl"]);
    assert.equal(await page.textContent('#rail [data-tab="settings"] .rail-label'), catalogue("ar")["tab.settings"]);
    assert.deepEqual(await seriousFindings(page), [], "arabic");
  });
});

test("the start-up paint applies the stored theme and style before the page draws", async () => {
  await withPage({ app: { phase: "app", pinReady: true }, look: { theme: "light", style: "aero" } }, async (page) => {
    const painted = await page.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.dataset.style]);
    assert.deepEqual(painted, ["light", "aero"]);
  });
});

test("after the core comes back, the page follows its state again", async () => {
  await withPage({ app: { phase: "app", pinReady: true } }, async (page, core) => {
    core.dropConnections();
    core.state.useApp.phase = "lock";
    await page.waitForSelector('[data-screen="lock"]', { timeout: WAIT_MS });
  });
});

test("the identity section copies the npub with a toast", async () => {
  await withPage({ app: { phase: "app", pinReady: true, tab: "moi" } }, async (page, core) => {
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    assert.equal(await page.textContent("#npub"), core.state.useApp.npub);
    await page.click("#copy-npub");
    await page.waitForSelector('.toast[data-kind="ok"]');
    assert.equal(await page.textContent(".toast"), fr["me.copied"]);
    assert.deepEqual(await seriousFindings(page), [], "moi");
  });
});

async function touchSwipe(page, from, dx) {
  const cdp = await page.context().newCDPSession(page);
  const point = (x) => [{ x, y: from.y }];
  await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: point(from.x) });
  for (let step = 1; step <= 8; step++) {
    await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: point(from.x + (dx * step) / 8) });
  }
  await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  await cdp.detach();
}

const currentTab = (page) => page.evaluate(() => document.querySelector(".frame").dataset.tab);

test("swipes: touch in a narrow window, pointer in a wide one", async () => {
  const app = { phase: "app", pinReady: true, tab: "feed" };
  await withPage({ app, viewport: { width: 420, height: 860 }, touch: true }, async (page) => {
    const middle = { x: 210, y: 400 };
    await touchSwipe(page, middle, 90);
    assert.equal(await currentTab(page), "feed", "nothing to go back to from the feed");
    await touchSwipe(page, middle, -60);
    assert.equal(await currentTab(page), "feed", "short of 72 px");
    await touchSwipe(page, middle, -90);
    await page.waitForSelector('.frame[data-tab="messages"]');
    await touchSwipe(page, { x: 10, y: 400 }, 90);
    await page.waitForSelector('.frame[data-tab="feed"]');
    await page.click('#tab-bar [data-tab="settings"]');
    await touchSwipe(page, middle, -90);
    assert.equal(await currentTab(page), "settings", "no tab after the last");
  });
  await withPage({ app }, async (page) => {
    // From a free part of the column, below the empty feed's button.
    await page.mouse.move(640, 680);
    await page.mouse.down();
    await page.mouse.move(560, 685, { steps: 6 });
    await page.mouse.up();
    await page.waitForSelector('.frame[data-tab="messages"]');
    // A mostly vertical drag is not a swipe.
    await page.mouse.move(640, 300);
    await page.mouse.down();
    await page.mouse.move(560, 500, { steps: 6 });
    await page.mouse.up();
    assert.equal(await currentTab(page), "messages");
  });
});

test("restore: the phrase and two different codes, then the frame", async () => {
  await withPage({ app: { phase: "onboarding" } }, async (page, core) => {
    await page.click("#on-restore");
    const submit = page.locator('#restore-form button[type="submit"]');
    assert.equal(await submit.isDisabled(), true);
    await page.fill('#restore-form textarea[name="phrase"]', "  Abeille abandon absolu  ");
    await page.fill('#restore-form input[name="code"]', "123456");
    await page.fill('#restore-form input[name="panicCode"]', "123456");
    assert.equal(await page.textContent("#restore-form .form-error"), fr["on.restore.diff"]);
    assert.equal(await submit.isDisabled(), true);
    await page.fill('#restore-form input[name="panicCode"]', "654321");
    assert.equal(await submit.isDisabled(), false);
    assert.deepEqual(await seriousFindings(page), [], "restore");
    await submit.click();
    await page.waitForSelector('[data-screen="app"]');
    const restored = core.calls.find((call) => call.op === "useApp.restoreAccount");
    assert.deepEqual(restored.args, { phrase: "  Abeille abandon absolu  ", backupPhrase: "", code: "123456", panicCode: "654321" });
  });
});

test("the discreet-mode tool: a phrase or a contact's key, hide, copy, reveal, by keyboard", async () => {
  await withPage({ app: { phase: "app", pinReady: true, tab: "settings" } }, async (page, core) => {
    await page.click("#cat-privacy");
    await page.waitForSelector("#panel-discret");
    assert.equal(await page.textContent("#discret-title"), `🕵️ ${fr["discret.tool.title"]}`);
    assert.deepEqual(await seriousFindings(page), [], "discreet tool");

    // A phrase too short is refused before the core hears of it.
    await page.getByLabel(fr["discret.key"], { exact: true }).fill("abc");
    await page.getByLabel(fr["discret.placeholder"], { exact: true }).fill("rdv 18h à la gare");
    await page.click("#discret-hide");
    await page.waitForSelector(`#discret-hide-problem:text("${fr["discret.keyShort"]}")`);
    assert.equal(core.calls.filter((c) => c.op === "discreet.hide").length, 0);

    // By keyboard: the phrase, then Tab to the secret's field and on to the button.
    await page.getByLabel(fr["discret.key"], { exact: true }).fill("la mer est calme");
    await page.getByLabel(fr["discret.placeholder"], { exact: true }).focus();
    let reached = false;
    for (let i = 0; i < 8 && !reached; i++) {
      await page.keyboard.press("Tab");
      reached = await page.evaluate(() => document.activeElement?.id === "discret-hide");
    }
    assert.ok(reached, "the hide button is reachable by Tab");
    await page.keyboard.press("Enter");
    const hide = await waitForCall(core, (c) => c.op === "discreet.hide");
    assert.deepEqual(hide.args, { text: "rdv 18h à la gare", lang: "fr", phrase: "la mer est calme" });
    await page.waitForSelector("#discret-cover");
    assert.equal(await page.inputValue("#discret-cover"), DISCREET_COVER);
    await page.click("#discret-copy");
    await page.waitForSelector(`text=${fr["discret.tool.copied"]}`);

    // Too long a secret: the core's code becomes the catalogue's sentence.
    await page.getByLabel(fr["discret.placeholder"], { exact: true }).fill("#".repeat(200));
    await page.click("#discret-hide");
    await page.waitForSelector(`#discret-hide-problem:text("${fr["discret.tooLong"]}")`);

    // Reveal: the secret, or the sentence saying nothing was found.
    await page.getByLabel(fr["discret.tool.paste"], { exact: true }).fill(`  ${DISCREET_COVER}\n`);
    await page.click("#discret-reveal");
    await page.waitForSelector(`#discret-reveal-result:has-text("${DISCREET_SECRET}")`);
    await page.getByLabel(fr["discret.tool.paste"], { exact: true }).fill("Un texte quelconque sans rien dedans.");
    await page.click("#discret-reveal");
    await page.waitForSelector(`#discret-reveal-result:has-text("${fr["discret.tool.none"]}")`);

    // With a contact: their public key goes to the core, which derives the shared key.
    await page.getByText(fr["discret.tool.withContact"]).click();
    await page.getByLabel(fr["discret.tool.peerKey"], { exact: true }).fill(core.state.useApp.npub);
    await page.getByLabel(fr["discret.placeholder"], { exact: true }).fill("ok");
    await page.click("#discret-hide");
    await waitForCall(core, (c) => c.op === "discreet.hide" && c.args.key === core.state.useApp.npub);
    assert.deepEqual(await seriousFindings(page), [], "discreet tool with a result");
  });
});

test("the discreet-mode tool offers the conversation partners to pick, the latest first", async () => {
  const ana = "a1".repeat(32);
  const bot = "b2".repeat(32);
  const blocked = "c3".repeat(32);
  const row = (pubkey, displayName, extra = {}) => ({ pubkey, displayName, name: displayName, about: "", picture: "", bot: false, distance: 1, ...extra });
  const app = {
    phase: "app",
    pinReady: true,
    tab: "settings",
    profiles: { [ana]: row(ana, "Ana"), [bot]: row(bot, "Météo", { bot: true }) },
  };
  const at = (seconds) => ({ created_at: Math.floor(Date.now() / 1000) - seconds });
  const chat = {
    threads: {
      [bot]: [chatMessage(bot, { text: "Soleil", ...at(600) })],
      [ana]: [chatMessage(ana, { text: "Salut", ...at(60) })],
      [blocked]: [chatMessage(blocked, { text: "…", ...at(30) })],
      "g:0123": [chatMessage(ana, { text: "groupe", ...at(10) })],
    },
    blocked: { [blocked]: 1 },
  };
  await withPage({ app, chat }, async (page, core) => {
    await page.click("#cat-privacy");
    await page.getByText(fr["discret.tool.withContact"]).click();
    await page.waitForSelector("#discret-partners");
    const shown = await page.$$eval(".discret-partner", (rows) => rows.map((r) => [r.dataset.key, r.textContent.trim()]));
    assert.deepEqual(shown, [
      [ana, "Ana"],
      [bot, "Météo🤖"],
    ]);
    await page.click(`.discret-partner[data-key="${ana}"]`);
    assert.equal(await page.getByRole("radio", { name: "Ana" }).isChecked(), true);
    await page.getByLabel(fr["discret.placeholder"], { exact: true }).fill("rdv 18h");
    await page.click("#discret-hide");
    await waitForCall(core, (c) => c.op === "discreet.hide" && c.args.key === ana);
    // Anyone else: their key in the field.
    await page.getByLabel(fr["discret.tool.other"], { exact: true }).fill(core.state.useApp.npub);
    assert.equal(await page.locator(".discret-partner.is-on").count(), 0);
    assert.deepEqual(await seriousFindings(page), []);
  });
});

test("« Soutenir Vestrel » opens its words in the window, and back closes them", async () => {
  await withPage({ app: { phase: "app", pinReady: true, tab: "settings" } }, async (page) => {
    const popups = [];
    page.context().on("page", (opened) => popups.push(opened));
    await page.click(".hub-footer");
    await page.waitForSelector("#support-sheet");
    assert.equal(await page.textContent(".sheet h2"), fr["set.footer"]);
    assert.equal(popups.length, 0);
    assert.deepEqual(await seriousFindings(page), []);
    await page.keyboard.press("Escape");
    await page.waitForSelector("#support-sheet", { state: "detached" });
  });
});

test("the native names of Chinese, Japanese, Korean and Hindi are drawn with faces that have their letters", async () => {
  await withPage({ app: { phase: "app", pinReady: true, tab: "settings" } }, async (page) => {
    await page.waitForSelector("#language-list");
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("DOM.enable");
    await cdp.send("CSS.enable");
    const { root } = await cdp.send("DOM.getDocument", { depth: -1 });
    for (const id of ["zh", "ja", "ko", "hi"]) {
      const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector: `#language-list .lang[lang="${id}"] span` });
      const { fonts } = await cdp.send("CSS.getPlatformFontsForNode", { nodeId });
      // Without such a face the letters fall to one that has none of them: empty boxes.
      assert.ok(fonts.length > 0 && fonts.every((font) => /Noto (Sans|Serif)/.test(font.familyName)), `${id}: ${JSON.stringify(fonts)}`);
    }
  });
});
