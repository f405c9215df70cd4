// The duress account on the page, against the stand-in core: the "Compte de secours" section of
// the security settings, the panic code on the lock screen, and the migration panel.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { seriousFindings } from "./accessibility.mjs";
import { onStandIn, standInSuite } from "./stand_in_page.mjs";
import { DECOY_PUBKEY, PANIC_CODE } from "./fake_core.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const fr = JSON.parse(readFileSync(join(here, "../../client/ui/i18n/fr.json"), "utf8"));
const WAIT_MS = 15_000;

const ME = "7e7e9c42a91bfef19fa929e5fda1b72e0ebc1a4c1141673e2794234d86addf4e";
const OLD = "d1".repeat(32);
const FOLLOWS = ["a".repeat(64), "b".repeat(64), "c".repeat(64)];

const suite = standInSuite();

const withPage = (setup, run) => onStandIn(suite.browser, suite.outdir, setup, run);

async function waitForCall(core, op, from = 0) {
  for (let tries = 0; tries < 200; tries++) {
    const found = core.calls.slice(from).find((call) => call.op === op);
    if (found) return found;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  assert.fail(`${op} never arrived`);
}

const text = (page, selector) => page.textContent(selector).then((value) => value.trim());

async function openSecurity(page) {
  await page.click('#rail [data-tab="settings"]');
  await page.click("#cat-security");
  await page.waitForSelector("#duress");
}

test("the backup-account section: preparing, its age and follows, and the alert delay", async () => {
  const app = { phase: "app", pinReady: true, pubkey: ME, follows: FOLLOWS };
  await withPage({ app }, async (page, core) => {
    await openSecurity(page);
    assert.equal(await text(page, "#duress-title"), fr["dur.title"]);
    assert.equal(await text(page, "#duress .muted"), fr["dur.lead"]);
    assert.equal(await text(page, "#duress-status"), fr["dur.preparing"]);
    // Nothing prepared: the delay cannot be chosen yet.
    assert.equal(await page.isDisabled('#duress-delay input[value="21600"]'), true);
    assert.deepEqual(await seriousFindings(page), [], "not prepared");

    await page.click("#duress-refresh");
    await waitForCall(core, "useApp.refreshEmergency");
    await page.waitForFunction((ready) => document.querySelector("#duress-status").textContent.includes(ready), fr["dur.ready"].trim());
    assert.equal(await text(page, "#duress-status"), fr["dur.ready"] + fr["dur.age.now"]);
    assert.equal(await text(page, "#duress-follows"), fr["dur.follows.many"].replace("{n}", "3"));
    assert.equal(await page.$("#duress-delay-note"), null);

    await page.check('#duress-delay input[value="21600"]');
    assert.deepEqual((await waitForCall(core, "useApp.setDuressAlertDelay")).args, { seconds: 21600 });
    await page.waitForSelector("#duress-delay-note");
    assert.equal(await text(page, "#duress-delay-note"), fr["dur.delay.note"]);
    assert.deepEqual(await seriousFindings(page), [], "prepared with a delay");

    // An older preparation and one follow, as the core would push them.
    core.push("useApp", { emergency: { preparedAt: Math.floor(Date.now() / 1000) - 3 * 3600 - 10, follows: 1, alertDelayS: 0 } });
    await page.waitForFunction(() => document.querySelector("#duress-status").textContent.includes("3 h"));
    assert.equal(await text(page, "#duress-status"), fr["dur.ready"] + "il y a 3 h");
    assert.equal(await text(page, "#duress-follows"), fr["dur.follows.one"]);
    core.push("useApp", { emergency: { preparedAt: Math.floor(Date.now() / 1000), follows: 0, alertDelayS: 0 } });
    await page.waitForFunction((none) => document.querySelector("#duress-follows").textContent === none, fr["dur.follows.none"]);
  });
});

test("the panic code opens an empty account that shows no sign of the kill switch", async () => {
  const app = { phase: "lock", pinReady: true, pubkey: ME, follows: FOLLOWS, emergency: { preparedAt: 1, follows: 3, alertDelayS: 0 } };
  await withPage({ app }, async (page, core) => {
    await page.locator('.lock-form input[name="code"]').fill(PANIC_CODE);
    await page.click("#lock-open");
    await waitForCall(core, "useApp.unlock");
    await page.waitForSelector("#rail");
    assert.equal(core.state.useApp.pubkey, DECOY_PUBKEY);
    await page.click('#rail [data-tab="settings"]');
    await page.click("#cat-security");
    await page.waitForSelector("#panel-security");
    assert.equal(await page.$("#duress"), null);
    assert.equal(await page.$("#lock-now"), null);
  });
});

test("the migration panel takes over the old account's follows after asking", async () => {
  const app = { phase: "app", pinReady: true, pubkey: ME, tab: "moi", follows: [FOLLOWS[0]], migrationFrom: OLD };
  await withPage({ app, handoff: FOLLOWS }, async (page, core) => {
    await page.waitForSelector("#migration-panel");
    assert.equal(await text(page, "#migration-title"), fr["mig.title"]);
    assert.equal(await text(page, "#migration-panel p"), fr["mig.text"]);
    assert.equal(await text(page, "#migration-from"), OLD);
    assert.deepEqual(await seriousFindings(page), [], "migration panel");

    await page.click("#migration-take");
    assert.deepEqual((await waitForCall(core, "useApp.previewHandoffFollows")).args, { pubkey: OLD });
    await page.waitForSelector('[role="alertdialog"]');
    assert.equal(await text(page, '[role="alertdialog"] h2'), fr["mig.ask"].replace("{n}", "3"));
    assert.deepEqual(await seriousFindings(page), [], "migration question");
    await page.click("#dialog-confirm");
    assert.deepEqual((await waitForCall(core, "useApp.applyHandoffFollows")).args, { keys: FOLLOWS });
    await page.waitForSelector('[role="alertdialog"]', { state: "detached" });
    await page.waitForFunction((done) => document.body.textContent.includes(done), fr["mig.done"].replace("{n}", "2"), { timeout: WAIT_MS });

    // Again: everything is followed already.
    const from = core.calls.length;
    await page.click("#migration-take");
    await waitForCall(core, "useApp.previewHandoffFollows", from);
    await page.click("#dialog-confirm");
    await waitForCall(core, "useApp.applyHandoffFollows", from);
    await page.waitForFunction((nothing) => document.body.textContent.includes(nothing), fr["mig.nothing"], { timeout: WAIT_MS });
  });
});

test("a followed account's move is offered and followed only on the user's word", async () => {
  const NEW = "e2".repeat(32);
  const migrationSuggestions = [
    { from: FOLLOWS[0], to: NEW, at: 1 },
    { from: FOLLOWS[1], to: OLD, at: 2 },
  ];
  const app = { phase: "app", pinReady: true, pubkey: ME, tab: "moi", follows: [FOLLOWS[0], FOLLOWS[1]], migrationSuggestions };
  await withPage({ app }, async (page, core) => {
    await page.waitForSelector("#successor-panel");
    assert.equal(await text(page, "#successor-title"), fr["succ.title"]);
    assert.deepEqual(await seriousFindings(page), [], "successor panel");
    assert.equal(core.calls.some((call) => call.op === "useApp.followSuccessor"), false);
    await page.click("#successor-panel li:nth-child(1) .successor-follow");
    assert.deepEqual((await waitForCall(core, "useApp.followSuccessor")).args, { from: FOLLOWS[0] });
    await page.waitForFunction(() => document.querySelectorAll("#successor-panel li").length === 1, null, { timeout: WAIT_MS });
    await page.click("#successor-panel .successor-dismiss");
    assert.deepEqual((await waitForCall(core, "useApp.dismissSuccessor")).args, { from: FOLLOWS[1] });
    await page.waitForSelector("#successor-panel", { state: "detached" });
    assert.deepEqual(core.state.useApp.follows, [FOLLOWS[0], FOLLOWS[1], NEW]);
  });
});

test("without a hand-off list the migration panel says to try later", async () => {
  const app = { phase: "app", pinReady: true, pubkey: ME, tab: "moi", migrationFrom: OLD };
  await withPage({ app }, async (page, core) => {
    await page.click("#migration-take");
    await waitForCall(core, "useApp.previewHandoffFollows");
    await page.waitForFunction((none) => document.body.textContent.includes(none), fr["mig.none"], { timeout: WAIT_MS });
    assert.equal(await page.$('[role="alertdialog"]'), null);
  });
});
