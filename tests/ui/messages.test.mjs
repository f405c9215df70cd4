// The messages tab in headless Chromium against the stand-in core: the list, an open
// conversation, sending, reactions, deletion, the vanish setting, clearing and blocking, the
// typing indicator, the unread badge, long histories, and accessibility of each state.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { seriousFindings } from "./accessibility.mjs";
import { onStandIn, standInSuite } from "./stand_in_page.mjs";
import { chatMessage } from "./fake_core.mjs";
import { longThread } from "./tools/chat_sample.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const catalogue = (id) => JSON.parse(readFileSync(join(here, "../../client/ui/i18n", `${id}.json`), "utf8"));
const fr = catalogue("fr");
const WAIT_MS = 15_000;
const ANA = "3bf0c63fcb93463407af97a5e5ee64fa883d107ef9e558472c4eb9aaaefa459d";
const BOB = "82341f882b6eabcd2ba7f1ef90aad961cf074af15b9ef44a09f9d2a8fbfbe6a2";
const APP = { phase: "app", pinReady: true, tab: "messages" };

const suite = standInSuite();

const withPage = (setup, run) => onStandIn(suite.browser, suite.outdir, { app: APP, ...setup }, run);

async function waitFor(check, what) {
  for (let tries = 0; tries < 200; tries++) {
    const found = check();
    if (found) return found;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  assert.fail(`${what} never happened`);
}

const calls = (core, op) => core.calls.filter((call) => call.op === op);
const bubble = (page, text) => page.locator("#thread .msg", { hasText: text });

test("a conversation: open it, send with Enter, see the status, react, delete for me and for all", async () => {
  const chat = { threads: { [ANA]: [chatMessage(ANA, { text: "Salut !", created_at: Math.floor(Date.now() / 1000) - 60 })] } };
  await withPage({ chat }, async (page, core) => {
    assert.deepEqual(await seriousFindings(page), [], "list");
    await page.click(`.conv-row[data-key="${ANA}"]`);
    await waitFor(() => calls(core, "useChat.setActive").some((call) => call.args.key === ANA), "setActive");
    await waitFor(() => calls(core, "useChat.markViewed").length === 1, "markViewed");
    assert.equal(await page.textContent("#conv-e2e"), fr["chat.e2e"]);
    const field = page.locator("#composer-field");
    await field.fill("  première ligne");
    await field.press("Shift+Enter");
    await field.pressSequentially("seconde  ");
    await waitFor(() => calls(core, "useChat.typingPulse").length > 0, "typingPulse");
    await field.press("Enter");
    await waitFor(() => calls(core, "useChat.sendText").length === 1, "sendText");
    assert.deepEqual(calls(core, "useChat.sendText")[0].args, { key: ANA, text: "première ligne\nseconde" });
    assert.equal(await field.inputValue(), "");
    const mine = bubble(page, "première ligne");
    await mine.locator(".msg-status").filter({ hasText: fr["chat.sent"] }).waitFor();
    assert.deepEqual(await seriousFindings(page), [], "conversation");

    // Picking the other person's bubble: five reactions and "for me" only.
    await bubble(page, "Salut").locator(".bubble").click();
    const bar = page.locator(".msg-actions");
    assert.equal(await bar.locator(".quick-react").count(), 5);
    assert.deepEqual(await bar.locator(".msg-action").evaluateAll((nodes) => nodes.map((n) => n.textContent)), [fr["chat.delete.me"]]);
    assert.deepEqual(await seriousFindings(page), [], "picked bubble");
    await bar.locator(".quick-react", { hasText: "🫶" }).click();
    await bubble(page, "Salut").locator('.react.is-mine:has-text("🫶")').waitFor();
    assert.deepEqual(calls(core, "useChat.react")[0].args, { key: ANA, id: core.state.useChat.threads[ANA][0].id, emoji: "🫶" });
    // A press elsewhere lets a picked bubble go; the keyboard picks too.
    await bubble(page, "Salut").locator(".bubble").click({ button: "right" });
    await page.click("#conv-title");
    assert.equal(await page.locator(".msg-actions").count(), 0);
    await mine.locator(".bubble").focus();
    await page.keyboard.press("Enter");
    assert.deepEqual(await bar.locator(".msg-action").evaluateAll((nodes) => nodes.map((n) => n.dataset.action)), ["hide", "remove"]);
    await page.keyboard.press("Escape");
    assert.equal(await page.locator(".msg-actions").count(), 0);
    assert.equal(await page.locator("#conversation").count(), 1, "Escape let the bubble go, not the conversation");

    const ownId = core.state.useChat.threads[ANA][1].id;
    await mine.locator(".bubble").click();
    await page.click('.msg-action[data-action="remove"]');
    await page.waitForSelector(`.toast:has-text("${fr["chat.deleted"]}")`);
    assert.deepEqual(calls(core, "useChat.remove")[0].args, { key: ANA, id: ownId });
    await bubble(page, "Salut").locator(".bubble").click();
    await page.click('.msg-action[data-action="hide"]');
    await page.waitForSelector("#chat-hello");
    assert.equal(await page.textContent("#chat-hello h3"), fr["chat.hello.title"].replace("{name}", await page.textContent("#conv-title")));
    assert.equal(calls(core, "useChat.hideMessage").length, 1);
  });
});

test("the conversation menu: vanish cycle with its labels and countdown; tidy; clear and block after confirmation", async () => {
  const now = Math.floor(Date.now() / 1000);
  const threads = {
    [ANA]: [
      chatMessage(ANA, { text: "éphémère", ttl: 60, viewed: true, readAt: Date.now(), expiresAt: Date.now() + 45_000, created_at: now - 50 }),
      chatMessage(ANA, { type: "effect", fx: "wizz", text: "⚡ Wizz !", created_at: now - 40, viewed: true }),
      chatMessage(ANA, { type: "call", mine: true, text: "📞 Appel manqué", created_at: now - 30, status: null }),
    ],
    [BOB]: [chatMessage(BOB, { text: "yo", viewed: true })],
  };
  await withPage({ chat: { threads } }, async (page, core) => {
    await page.click(`.conv-row[data-key="${ANA}"]`);
    const badge = await bubble(page, "éphémère").locator(".vanish-badge").textContent();
    assert.match(badge, /^⏳ (4[0-5]) s$/);
    assert.equal(await page.locator('[data-type="call"] .line-text').textContent(), "Appel manqué");
    assert.equal(await page.locator('[data-type="effect"] .line-text').textContent(), fr["chat.effect.them"].replace("{name}", await page.textContent("#conv-title")).replace("{label}", fr["fx.wizz"]));
    await page.click("#conv-menu");
    assert.deepEqual(await seriousFindings(page), [], "menu");
    for (const [ttl, label] of [[0, "chat.vanish.off"], [60, "chat.vanish.60"], [300, "chat.vanish.300"], [0, "chat.vanish.off"]]) {
      await page.waitForSelector(`#menu-vanish[data-vanish="${ttl}"]`);
      assert.equal((await page.textContent("#menu-vanish")).replace("⏳", "").trim(), fr[label]);
      if (label === "chat.vanish.off" && calls(core, "useChat.setVanish").length === 3) break;
      await page.click("#menu-vanish");
    }
    assert.deepEqual(calls(core, "useChat.setVanish").map((call) => call.args.ttl), [60, 300, 0]);
    await page.click("#menu-tidy");
    await page.waitForSelector(`.toast:has-text("${fr["chat.tidy.done"].replace("{n}", "2")}")`);
    assert.equal(await page.locator("#thread .line-row").count(), 0);

    await page.click("#conv-menu");
    await page.click("#menu-clear");
    assert.equal(await page.textContent(".dialog h2"), fr["chat.clear.title"]);
    assert.deepEqual(await seriousFindings(page), [], "clear dialog");
    await page.click("#dialog-cancel");
    assert.equal(calls(core, "useChat.clearConversation").length, 0);
    await page.click("#conv-menu");
    await page.click("#menu-clear");
    await page.click("#dialog-confirm");
    await page.waitForSelector(`.toast:has-text("${fr["chat.clear.done"]}")`);
    await page.waitForSelector("#chat-hello");
    await waitFor(() => core.state.useChat.active === ANA, "the emptied conversation still on screen for the store");

    await page.click(`.conv-row[data-key="${BOB}"]`);
    const name = await page.textContent("#conv-title");
    await page.click("#conv-menu");
    await page.click("#menu-block");
    assert.equal(await page.textContent(".dialog h2"), fr["chat.block.title"].replace("{name}", name));
    assert.deepEqual(await seriousFindings(page), [], "block dialog");
    await page.click("#dialog-confirm");
    await page.waitForSelector(`.toast:has-text("${fr["chat.block.done"].replace("{name}", name)}")`);
    await page.waitForSelector("#conversation", { state: "detached" });
    assert.equal(await page.locator(`.conv-row[data-key="${BOB}"]`).count(), 0);
    assert.deepEqual(calls(core, "useChat.block")[0].args, { key: BOB });
  });
});

test("typing indicator comes and goes; the badge counts unread texts, not effects; a vanishing message dissolves", async () => {
  const threads = { [BOB]: [chatMessage(BOB, { text: "avant", viewed: true })] };
  await withPage({ chat: { threads }, app: { ...APP, tab: "feed" } }, async (page, core) => {
    const badge = page.locator('#rail [data-tab="messages"] .badge');
    assert.equal(await badge.count(), 0);
    core.receive(ANA, { text: "un" });
    core.receive(ANA, { text: "deux" });
    core.receive(ANA, { type: "effect", fx: "wizz", text: "⚡ Wizz !" });
    await page.waitForFunction(() => document.querySelector('#rail [data-tab="messages"] .badge')?.textContent === "2");
    await page.click('#rail [data-tab="messages"]');
    const row = page.locator(`.conv-row[data-key="${ANA}"]`);
    assert.equal(await row.locator(".badge").textContent(), "2");
    core.typing(BOB);
    await page.locator(`.conv-row[data-key="${BOB}"] .conv-typing`).waitFor();
    await page.click(`.conv-row[data-key="${BOB}"]`);
    await page.waitForSelector("#typing.is-on");
    assert.equal((await page.textContent("#typing")).trim(), fr["chat.typing"]);
    core.stopTyping(BOB);
    await page.waitForSelector("#typing:not(.is-on)", { state: "attached" });
    assert.equal(calls(core, "useChat.markViewed").length, 0, "nothing unread with Bob");
    // Out of sight, nothing is marked viewed; back in sight, it is.
    core.push("useApp", { hidden: true });
    await row.click();
    await waitFor(() => calls(core, "useChat.setActive").some((call) => call.args.key === ANA), "setActive");
    await page.locator("#thread .msg", { hasText: "deux" }).waitFor();
    assert.equal(calls(core, "useChat.markViewed").length, 0, "hidden window");
    core.push("useApp", { hidden: false });
    await page.waitForFunction(() => !document.querySelector('#rail [data-tab="messages"] .badge'));
    assert.deepEqual(calls(core, "useChat.markViewed").map((call) => call.args.key), [ANA]);
    // A message arriving in the open conversation is marked viewed at once.
    core.receive(ANA, { text: "trois" });
    await waitFor(() => calls(core, "useChat.markViewed").length === 2, "markViewed after arrival");
    const goes = core.state.useChat.threads[ANA][0].id;
    core.emit("chat.vanish", { key: ANA, ids: [goes] });
    await page.waitForSelector(`[data-msg="${goes}"].is-vanishing`);
    await waitFor(() => calls(core, "useChat.vanishDone").length === 1, "vanishDone");
    assert.deepEqual(calls(core, "useChat.vanishDone")[0].args, { key: ANA, ids: [goes] });
    await page.waitForSelector(`[data-msg="${goes}"]`, { state: "detached" });
    assert.ok(calls(core, "useChat.setVanishAnimator").some((call) => call.args.on === true));
  });
});

test("search finds by name, key or preview; a pasted key starts a conversation; narrow windows use two screens", async () => {
  const threads = { [ANA]: [chatMessage(ANA, { text: "concert samedi", viewed: true })], [BOB]: [chatMessage(BOB, { text: "dossier", viewed: true })] };
  await withPage({ chat: { threads }, viewport: { width: 420, height: 860 } }, async (page, core) => {
    const keys = () => page.locator(".conv-row").evaluateAll((nodes) => nodes.map((n) => n.dataset.key));
    await page.fill("#chat-search", "samedi");
    assert.deepEqual(await keys(), [ANA]);
    await page.fill("#chat-search", BOB.slice(0, 10));
    assert.deepEqual(await keys(), [BOB]);
    const stranger = "5c83da77af1dec6d7289834998ad7aafbd9e2191396d75ec3cc27f5a77226f36";
    await page.fill("#chat-search", stranger.toUpperCase());
    assert.deepEqual(await keys(), [stranger]);
    await page.click(".conv-row.is-fresh");
    await page.waitForSelector("#chat-hello");
    assert.equal(await page.locator(".conv-pane").isVisible(), false, "one screen at a time");
    assert.deepEqual(await seriousFindings(page), [], "narrow conversation");
    await page.locator("#composer-field").fill("bonjour");
    await page.keyboard.press("Enter");
    await page.locator("#thread .msg", { hasText: "bonjour" }).waitFor();
    assert.deepEqual(calls(core, "useChat.sendText")[0].args, { key: stranger, text: "bonjour" });
    await page.click("#conv-back");
    await page.waitForSelector(".conv-pane");
    await page.waitForFunction((key) => document.activeElement?.dataset?.key === key, stranger);
    await waitFor(() => calls(core, "useChat.setActive").at(-1)?.args.key === null, "setActive(null)");
  });
});

test("a 10 000-message thread opens at the newest message, keeps its place when scrolled up, follows at the end", async () => {
  const threads = { [ANA]: longThread(ANA, 10_000) };
  await withPage({ chat: { threads } }, async (page, core) => {
    await page.click(`.conv-row[data-key="${ANA}"]`);
    const lastId = threads[ANA].at(-1).id;
    await page.waitForSelector(`[data-msg="${lastId}"]`);
    const drawn = await page.locator("#thread .msg").count();
    assert.ok(drawn < 200, `${drawn} bubbles in the page`);
    const gap = () => page.evaluate(() => {
      const box = document.getElementById("thread");
      return box.scrollHeight - box.scrollTop - box.clientHeight;
    });
    assert.ok((await gap()) < 2, "at the end");
    core.receive(ANA, { text: "nouveau en bas" });
    await page.locator("#thread .msg", { hasText: "nouveau en bas" }).waitFor();
    await page.waitForFunction(() => {
      const box = document.getElementById("thread");
      return box.scrollHeight - box.scrollTop - box.clientHeight < 2;
    });
    // Scrolled up: a new message does not move what the reader looks at.
    await page.evaluate(() => (document.getElementById("thread").scrollTop -= 3000));
    await page.waitForTimeout(100);
    const anchor = async () =>
      page.evaluate(() => {
        const box = document.getElementById("thread").getBoundingClientRect();
        const first = [...document.querySelectorAll("#thread .msg")].find((node) => node.getBoundingClientRect().top >= box.top);
        return { id: first.dataset.msg, top: Math.round(first.getBoundingClientRect().top) };
      });
    const before = await anchor();
    core.receive(ANA, { text: "pendant la lecture" });
    await page.waitForFunction(() => document.querySelectorAll("#thread [data-msg]").length > 0);
    await page.waitForTimeout(200);
    assert.deepEqual(await anchor(), before);
    // Older messages arriving above (a late delivery sorted into place) do not move it either.
    const older = [1, 2, 3].map((n) => ({ op: "add", path: `/threads/${ANA}/0`, value: chatMessage(ANA, { text: `ancien ${n}`, created_at: 1_000 + n, viewed: true }) }));
    core.patch("useChat", older);
    await page.waitForTimeout(200);
    assert.deepEqual(await anchor(), before);
    // Scrolling all the way up reaches the first message.
    const firstId = threads[ANA][0].id;
    for (let step = 0; step < 50 && !(await page.locator(`[data-msg="${firstId}"]`).count()); step++) {
      await page.evaluate(() => (document.getElementById("thread").scrollTop = 0));
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    }
    await page.locator(`[data-msg="${firstId}"]`).waitFor();
    // Sending brings the reader back to the end.
    await page.locator("#composer-field").fill("retour en bas");
    await page.keyboard.press("Enter");
    await page.locator("#thread .msg", { hasText: "retour en bas" }).waitFor();
    await page.waitForFunction(() => {
      const box = document.getElementById("thread");
      return box.scrollHeight - box.scrollTop - box.clientHeight < 2;
    });
  });
});

test("discreet mode: the toggle, its bar and counted field; finds shown in place of the lines they span", async () => {
  const now = Math.floor(Date.now() / 1000);
  const pieces = [
    chatMessage(ANA, { text: "Tu fais quoi ce soir ?", created_at: now - 50, viewed: true }),
    chatMessage(ANA, { text: "au fait, bien rentré ?", created_at: now - 40, viewed: true }),
    chatMessage(ANA, { text: "On se voit demain ?", created_at: now - 30, viewed: true }),
  ];
  const found = { id: pieces[2].id, ids: [pieces[0].id, pieces[2].id], secret: "le code est 4512", from: ANA, mine: false, hideAt: Date.now() + 3_600_000 };
  await withPage({ chat: { threads: { [ANA]: pieces }, discreet: { [ANA]: [found] } } }, async (page, core) => {
    await page.click(`.conv-row[data-key="${ANA}"]`);
    // The find on its last line, after its author; its first piece hidden, the stray line kept.
    const secret = page.locator('#thread .msg[data-discreet="1"]');
    await secret.waitFor();
    assert.equal(await secret.getAttribute("data-msg"), pieces[2].id);
    assert.match(await secret.getAttribute("class"), /is-theirs/);
    assert.equal(await secret.locator(".bubble-text").textContent(), "le code est 4512");
    const tag = await secret.locator(".discreet-tag").textContent();
    const [, left] = tag.match(new RegExp(`^🕵️ ${fr["discret.vanish"]} · (\\d+)s$`)) ?? [];
    assert.ok(Number(left) > 3000 && Number(left) <= 3600, tag);
    assert.equal(await page.locator(`[data-msg="${pieces[0].id}"]`).count(), 0);
    assert.equal(await bubble(page, "bien rentré").count(), 1);

    // The toggle: its bar, the secret field of 280 characters and its counter.
    const field = page.locator("#composer-field");
    assert.equal(await page.getAttribute("#composer-discreet", "aria-pressed"), "false");
    assert.equal(await page.locator("#discreet-bar").count(), 0);
    await page.click("#composer-discreet");
    assert.equal(await page.getAttribute("#composer-discreet", "aria-pressed"), "true");
    assert.equal(await page.textContent("#discreet-bar"), `🕵️ ${fr["discret.bar"]}`);
    assert.equal(await field.getAttribute("placeholder"), fr["discret.placeholder"]);
    assert.equal(await field.getAttribute("maxlength"), "280");
    assert.equal(await page.textContent("#composer-count"), "0/280");
    await field.fill("rdv 18h à la gare");
    assert.equal(await page.textContent("#composer-count"), "17/280");
    assert.deepEqual(await seriousFindings(page), [], "discreet mode on");
    await field.press("Enter");
    await waitFor(() => calls(core, "useChat.sendDiscreet").length === 1, "sendDiscreet");
    assert.deepEqual(calls(core, "useChat.sendDiscreet")[0].args, { key: ANA, text: "rdv 18h à la gare" });
    assert.equal(calls(core, "useChat.sendText").length, 0, "the core hides and sends");
    const mine = page.locator('#thread .msg.is-mine[data-discreet="1"]');
    await mine.locator(".bubble-text", { hasText: "rdv 18h à la gare" }).waitFor();
    assert.equal(await page.locator("#thread .msg", { hasText: "Tu fais quoi ce soir ? On se voit demain ?" }).count(), 0);
    // A secret too long to hide says so.
    await field.fill("Zygomatique ".repeat(20));
    await field.press("Enter");
    await page.waitForSelector(`.toast:has-text("${fr["discret.tooLong"]}")`);

    // Off again: the ordinary field.
    await page.click("#composer-discreet");
    assert.equal(await page.locator("#discreet-bar").count(), 0);
    assert.equal(await field.getAttribute("placeholder"), fr["chat.input"]);
    assert.equal(await page.locator("#composer-count").count(), 0);
  });
});

test("right to left in Arabic", async () => {
  const threads = { [ANA]: [chatMessage(ANA, { text: "مرحبا", viewed: true }), chatMessage(ANA, { mine: true, text: "أهلا" })] };
  await withPage({ chat: { threads }, look: { lang: "ar" } }, async (page) => {
    assert.equal(await page.evaluate(() => document.documentElement.dir), "rtl");
    await page.click(`.conv-row[data-key="${ANA}"]`);
    await page.locator("#thread .msg.is-mine").waitFor();
    const [mine, theirs, box] = await page.evaluate(() => [
      document.querySelector("#thread .msg.is-mine .bubble").getBoundingClientRect().left,
      document.querySelector("#thread .msg.is-theirs .bubble").getBoundingClientRect().left,
      document.getElementById("thread").getBoundingClientRect().left,
    ]);
    assert.ok(mine - box < 60 && theirs > mine, "own bubbles on the left in a right-to-left page");
    assert.equal(await page.textContent("#conv-e2e"), catalogue("ar")["chat.e2e"]);
    assert.deepEqual(await seriousFindings(page), [], "arabic conversation");
  });
});
