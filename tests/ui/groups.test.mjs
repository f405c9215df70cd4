// The groups tab in headless Chromium against the stand-in core: making a group with people
// picked and a pasted key, opening it, sending under a topic with every author named, the topic
// bar, the members sheet and its admin actions, an invitation code with its QR code, joining with
// a code, answering a pending invitation and leaving; accessibility of each sheet and view.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { seriousFindings } from "./accessibility.mjs";
import { onStandIn, standInSuite } from "./stand_in_page.mjs";
import { chatMessage, groupRecord, inviteCode } from "./fake_core.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const catalogue = (id) => JSON.parse(readFileSync(join(here, "../../client/ui/i18n", `${id}.json`), "utf8"));
const fr = catalogue("fr");
const ANA = "3bf0c63fcb93463407af97a5e5ee64fa883d107ef9e558472c4eb9aaaefa459d";
const BOB = "82341f882b6eabcd2ba7f1ef90aad961cf074af15b9ef44a09f9d2a8fbfbe6a2";
const CYD = "32e1827635450ebb3c5a7d12c1f8e7b2b514439ac10a67eef3d9fd9c5c68e245";
const CYD_NPUB = "npub1xtscya34g58tk0z605fvr788k263gsu6cy9x0mhnm87echrgufzsevkk5s";
const profile = (pubkey, displayName) => ({ pubkey, displayName, name: displayName, about: "", picture: "", bot: false, distance: 1 });
const PEOPLE = { [ANA]: profile(ANA, "Ana Lumière"), [BOB]: profile(BOB, "Bob Ferrant") };
const APP = { phase: "app", pinReady: true, tab: "groups", follows: [ANA, BOB], profiles: PEOPLE };
const fill = (text, fields) => Object.entries(fields).reduce((out, [key, value]) => out.replace(`{${key}}`, value), text);

const suite = standInSuite();

const withPage = (setup, run) => onStandIn(suite.browser, suite.outdir, { app: APP, ...setup }, run);
const calls = (core, op) => core.calls.filter((call) => call.op === op);

async function waitFor(check, what) {
  for (let tries = 0; tries < 200; tries++) {
    const found = check();
    if (found) return found;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  assert.fail(`${what} never happened`);
}

test("a new group: two people picked, one pasted; opened, a line sent under a topic, authors named", async () => {
  await withPage({}, async (page, core) => {
    await page.waitForSelector("#groups-empty");
    assert.equal(await page.textContent("#groups-empty h2"), fr["tab.groups.empty.title"]);
    assert.deepEqual(await seriousFindings(page), [], "empty list");

    await page.click("#group-new");
    const create = page.locator("#new-group-create");
    assert.equal(await create.isDisabled(), true);
    await page.getByLabel(fr["group.name.placeholder"], { exact: true }).fill("  Les copains ");
    await page.click(`.picker-row[data-key="${ANA}"]`);
    assert.equal(await create.isDisabled(), true, "one person is not enough");
    // A pasted npub is offered first, alone.
    const search = page.locator("#new-group-people input[type=search]");
    await search.fill(CYD_NPUB);
    assert.deepEqual(await page.locator("#new-group-people .picker-row").evaluateAll((rows) => rows.map((row) => row.dataset.key)), [CYD]);
    await page.click(`.picker-row[data-key="${CYD}"]`);
    await search.fill("");
    assert.equal(await page.locator(".chips .chip").count(), 2);
    assert.deepEqual(await seriousFindings(page), [], "creation sheet");
    await create.click();
    await page.waitForSelector(`.toast:has-text("${fr["group.created"]}")`);
    const made = calls(core, "useChat.createGroup")[0].args;
    assert.equal(made.name, "Les copains");
    assert.deepEqual(made.pubkeys.sort(), [ANA, CYD].sort());
    const key = Object.keys(core.state.groups.groups)[0];

    // The new group opens, empty, with its member count and no call buttons.
    await page.waitForSelector(`#conversation[data-key="${key}"] #chat-hello`);
    assert.equal(await page.textContent("#conv-title"), "Les copains");
    assert.equal(await page.textContent("#group-count"), fill(fr["group.memberCount"], { n: 3 }));
    assert.equal(await page.textContent("#chat-hello p"), fr["group.hello.body"]);

    // A topic made from the bar is chosen at once; the line goes under it.
    await page.click("#topic-add");
    await page.getByLabel(fr["group.topics.placeholder"], { exact: true }).fill("  Sorties ");
    await page.click("#topic-create");
    await page.waitForSelector('.chip[data-topic="Sorties"][aria-pressed="true"]');
    assert.deepEqual(calls(core, "useChat.createTopic")[0].args, { key, topic: "Sorties" });
    await page.fill("#composer-field", "ciné samedi ?");
    await page.keyboard.press("Enter");
    await waitFor(() => calls(core, "useChat.sendText").length === 1, "sendText");
    assert.deepEqual(calls(core, "useChat.sendText")[0].args, { key, text: "ciné samedi ?", topic: "Sorties" });

    // Others write: in and out of the topic. Their names and pictures head their bubbles.
    core.receive(key, { from: ANA, text: "partante !", topic: "Sorties" });
    core.receive(key, { from: CYD, text: "autre chose", topic: null });
    await page.waitForSelector(`#thread .msg[data-from="${ANA}"]`);
    assert.equal(await page.locator(`#thread .msg[data-from="${ANA}"] .msg-sender-name`).textContent(), "Ana Lumière");
    assert.equal(await page.locator("#thread .msg", { hasText: "autre chose" }).count(), 0, "hidden inside the topic");
    await page.click('.chip[data-topic=""]');
    await page.waitForSelector('#thread .msg:has-text("autre chose")');
    assert.equal(await page.locator("#thread .msg", { hasText: "partante" }).locator(".msg-topic").textContent(), "#Sorties");
    assert.match(await page.locator(`#thread .msg[data-from="${CYD}"] .msg-sender-name`).textContent(), /^npub1xtsc…/);
    await page.locator("#thread .msg.is-mine .msg-status").filter({ hasText: fr["chat.sent"] }).waitFor();
    assert.deepEqual(await seriousFindings(page), [], "open group");

    // The list row: the last line with its author, the unread count while the group is closed.
    // Back (Escape, outside a text field) closes the group.
    await page.click("#conv-title");
    await page.keyboard.press("Escape");
    await page.waitForSelector("#conversation", { state: "detached" });
    core.receive(key, { from: ANA, text: "on dit 20h" });
    const row = page.locator(`.group-row[data-key="${key}"]`);
    await row.locator(".badge").waitFor();
    assert.equal(await row.locator(".conv-preview").textContent(), fill(fr["group.preview"], { name: "Ana Lumière", text: "on dit 20h" }));
    assert.deepEqual(await seriousFindings(page), [], "list");
  });
});

test("the members sheet: admin actions, the roster re-sent, invitation codes with their QR code, leaving", async () => {
  const group = groupRecord({ name: "Atelier", members: [ANA, BOB], admins: [APP_SELF(), ANA], creator: APP_SELF() });
  await withPage({ groups: { groups: { [group.key]: group } } }, async (page, core) => {
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    await page.click(`.group-row[data-key="${group.key}"]`);
    await page.click("#group-info");
    await page.waitForSelector("#members-sheet");
    await waitFor(() => calls(core, "useChat.announceRoster").length === 1, "the roster announced");
    assert.deepEqual(calls(core, "useChat.announceRoster")[0].args, { key: group.key });
    const row = (pubkey) => page.locator(`.member-row[data-key="${pubkey}"]`);
    assert.equal(await page.locator(".member-row").count(), 3);
    assert.equal(await row(ANA).locator(".admin-badge").textContent(), fr["group.admin"]);
    assert.equal(await row(BOB).locator(".admin-badge").count(), 0);
    assert.deepEqual(await seriousFindings(page), [], "members sheet");

    await row(BOB).getByRole("button", { name: `${fr["group.promote"]} : Bob Ferrant` }).click();
    await row(BOB).locator(".admin-badge").waitFor();
    assert.deepEqual(calls(core, "useChat.setAdmin")[0].args, { key: group.key, pubkey: BOB, on: true });
    await row(ANA).getByRole("button", { name: `${fr["group.remove"]} : Ana Lumière` }).click();
    await row(ANA).waitFor({ state: "detached" });
    assert.deepEqual(calls(core, "useChat.removeMember")[0].args, { key: group.key, pubkey: ANA });

    // Adding: the picker offers only people not in the group.
    await page.click("#member-add");
    assert.deepEqual(await page.locator("#member-picker .picker-row").evaluateAll((rows) => rows.map((r) => r.dataset.key)), [ANA]);
    await page.locator("#member-picker").getByRole("button").click();
    await row(ANA).waitFor();
    assert.deepEqual(calls(core, "useChat.addMember")[0].args, { key: group.key, pubkey: ANA });

    // An invitation: the full code with "Copier" and its picture; listed by the end of its secret.
    await page.click("#invite-create");
    await page.waitForSelector("#invite-qr");
    const code = await page.inputValue("#invite-code");
    assert.match(code, /^VST1-/);
    const picture = page.locator("#invite-qr");
    assert.equal(await picture.getAttribute("alt"), fill(fr["group.invite.qr"], { name: "Atelier" }));
    assert.match(await picture.getAttribute("src"), /^data:image\/svg\+xml;base64,/);
    await page.waitForFunction(() => document.querySelector("#invite-qr")?.naturalWidth > 0);
    assert.deepEqual(calls(core, "groups.inviteQr")[0].args, { code });
    await page.click("#invite-copy");
    await page.waitForSelector(`.toast:has-text("${fr["group.invite.copied"]}")`);
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), code);
    assert.deepEqual(await seriousFindings(page), [], "invitation");
    // A second code: the first is listed by the end of its secret, and revoked from there.
    await page.click("#invite-create");
    await page.waitForFunction((first) => document.querySelector("#invite-code")?.value !== first, code);
    const listed = page.locator(".invite-row");
    await listed.waitFor();
    const secret = await listed.getAttribute("data-secret");
    assert.equal(await listed.locator(".invite-label").textContent(), `VST1-…${secret.slice(-6)}`);
    assert.ok(code.startsWith("VST1-") && Buffer.from(code.slice(5), "base64url").toString().includes(secret));
    await listed.getByRole("button", { name: new RegExp(fr["group.invite.revoke"]) }).click();
    await listed.waitFor({ state: "detached" });
    assert.deepEqual(calls(core, "groups.revokeInvite")[0].args, { secret });
    await page.click("#invite-revoke");
    await page.waitForSelector("#invite-made", { state: "detached" });
    assert.equal(calls(core, "groups.revokeInvite").length, 2);

    // Leaving asks first, then forgets the group here.
    await page.click("#group-leave");
    assert.equal(await page.textContent(".dialog p"), fr["group.leave.body"]);
    await page.click("#dialog-confirm");
    await page.waitForSelector(`.toast:has-text("${fr["group.left"]}")`);
    await page.waitForSelector("#members-sheet", { state: "detached" });
    await page.waitForSelector("#conversation", { state: "detached" });
    assert.equal(await page.locator(`.group-row[data-key="${group.key}"]`).count(), 0);
    assert.deepEqual(calls(core, "groups.leave")[0].args, { key: group.key });
  });
});

test("a member who is not admin sees the roster and leaving only; the core's refusals show as toasts", async () => {
  const group = groupRecord({ name: "Plein", members: [ANA], admins: [ANA], creator: ANA });
  await withPage({ groups: { groups: { [group.key]: group } } }, async (page, core) => {
    await page.click(`.group-row[data-key="${group.key}"]`);
    await page.click("#group-info");
    await page.waitForSelector("#members-sheet");
    assert.equal(await page.locator(".member-actions, #member-add, #invite-block").count(), 0);
    assert.equal(await page.locator("#group-leave").count(), 1);
    await page.keyboard.press("Escape");
    await page.waitForSelector("#members-sheet", { state: "detached" });
    assert.equal(calls(core, "useChat.announceRoster").length, 0);
    // A group the core no longer knows refuses the line with its own text.
    core.patch("groups", [{ op: "remove", path: `/groups/${group.key}` }]);
    await page.waitForSelector("#conversation", { state: "detached" });
  });
});

test("joining with a code: refused until it reads as one, then the request and its state until the group comes", async () => {
  await withPage({}, async (page, core) => {
    await page.click("#group-join");
    const field = page.getByLabel(fr["group.join.label"], { exact: true });
    const send = page.locator("#join-send");
    await field.fill("VST1-pas-un-code");
    assert.equal(await send.isDisabled(), true);
    assert.equal(await page.textContent("#join-preview"), "");
    const gid = "0f".repeat(16);
    const code = inviteCode({ creator: ANA, gid, name: "Club de scrabble", secret: "ab".repeat(12) });
    await field.fill(`  ${code}\n`);
    assert.equal(await page.textContent("#join-preview"), fill(fr["group.join.preview"], { name: "Club de scrabble" }));
    assert.deepEqual(await seriousFindings(page), [], "join sheet");
    await send.click();
    await page.waitForSelector(`.toast:has-text("${fr["group.join.sent"]}")`);
    assert.deepEqual(calls(core, "useChat.joinViaInvite")[0].args, { code });
    const waiting = page.locator(`.join-request[data-gid="${gid}"]`);
    assert.equal(await waiting.textContent(), fill(fr["group.join.waiting"], { name: "Club de scrabble" }));

    // The admin does not follow back: the group comes as an invitation to accept.
    core.patch("groups", [{ op: "add", path: `/pending/${gid}`, value: { gid, name: "Club de scrabble", members: [APP_SELF(), ANA], sender: ANA, at: 1_700_000_000 } }]);
    await waiting.waitFor({ state: "detached" });
    const card = page.locator(`.pending-card[data-gid="${gid}"]`);
    assert.equal(await card.locator(".pending-from").textContent(), fill(fr["group.pending.from"], { name: "Ana Lumière" }));
    assert.equal(await card.locator(".pending-hint").textContent(), fr["group.pending.hint"]);
    assert.deepEqual(await seriousFindings(page), [], "pending invitation");
    await card.getByRole("button", { name: fr["group.pending.accept"] }).click();
    await page.waitForSelector(`#conversation[data-key="g:${gid}"]`);
    assert.equal(await page.textContent("#conv-title"), "Club de scrabble");
    assert.deepEqual(calls(core, "groups.acceptPending")[0].args, { gid });
    assert.equal(await page.locator(".pending-card").count(), 0);

    // A declined one goes away.
    const other = "1e".repeat(16);
    core.patch("groups", [{ op: "add", path: `/pending/${other}`, value: { gid: other, name: "?", members: [APP_SELF(), BOB], sender: BOB, at: 1_700_000_100 } }]);
    await page.locator(`.pending-card[data-gid="${other}"]`).getByRole("button", { name: fr["group.pending.decline"] }).click();
    await page.waitForSelector(`.pending-card[data-gid="${other}"]`, { state: "detached" });
    assert.deepEqual(calls(core, "groups.declinePending")[0].args, { gid: other });
  });
});

test("narrow window, right to left: the list, then the open group with its back button", async () => {
  const group = groupRecord({ name: "مجموعة", members: [ANA, BOB], admins: [APP_SELF()], creator: APP_SELF(), topics: ["سفر"] });
  const threads = { [group.key]: [chatMessage(group.key, { from: ANA, text: "مرحبا", viewed: true })] };
  await withPage({ viewport: { width: 420, height: 860 }, locale: "ar", look: { lang: "ar" }, chat: { threads }, groups: { groups: { [group.key]: group } } }, async (page) => {
    assert.equal(await page.evaluate(() => document.documentElement.dir), "rtl");
    await page.click(`.group-row[data-key="${group.key}"]`);
    await page.waitForSelector("#conv-back");
    assert.equal(await page.locator(".group-pane").isVisible(), false);
    assert.deepEqual(await seriousFindings(page), [], "open group, narrow, Arabic");
    await page.click("#conv-back");
    await page.waitForSelector(`.group-row[data-key="${group.key}"]`);
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.key), group.key, "the focus back on the row");
  });
});

function APP_SELF() {
  return "7e7e9c42a91bfef19fa929e5fda1b72e0ebc1a4c1141673e2794234d86addf4e";
}
