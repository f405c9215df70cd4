// People in the real page against a stand-in core (fake_core.mjs): a person's page (follow,
// unfollow, hide), one's own page and the profile editor, the status panel, the hidden people,
// each checked for accessibility.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { seriousFindings } from "./accessibility.mjs";
import { onStandIn, standInSuite } from "./stand_in_page.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const fr = JSON.parse(readFileSync(join(here, "../../client/ui/i18n/fr.json"), "utf8"));
const WAIT_MS = 15_000;

const ME = "7e7e9c42a91bfef19fa929e5fda1b72e0ebc1a4c1141673e2794234d86addf4e";
const BOB = "b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0";
const row = (pubkey, displayName, extra = {}) => ({ pubkey, displayName, name: displayName, about: "", picture: "", bot: false, distance: 3, ...extra });

const suite = standInSuite();

const withPage = (setup, run) => onStandIn(suite.browser, suite.outdir, setup, run);

async function waitForCall(core, op) {
  for (let tries = 0; tries < 200; tries++) {
    const found = core.calls.find((call) => call.op === op);
    if (found) return found;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  assert.fail(`${op} never arrived`);
}

const app = {
  phase: "app",
  pinReady: true,
  pubkey: ME,
  profiles: {
    [ME]: row(ME, "Zoé", { distance: 0 }),
    [BOB]: row(BOB, "Bob", { bot: true, about: "Je réponds aux questions." }),
  },
};

test("a person's page: follow, then unfollow and hide from its menu", async () => {
  await withPage({ app, status: { byPubkey: { [BOB]: { mood: "En forme", music: "", at: 1, text: "En forme" } } } }, async (page, core) => {
    await page.evaluate((key) => window.dispatchEvent(new CustomEvent("vestrel:open-person", { detail: key })), BOB);
    await page.waitForSelector("#person-page");
    assert.equal(await page.textContent('[role="dialog"] h2'), fr["person.title"].replace("{name}", "Bob"));
    assert.equal(await page.getAttribute("#person-page .bot-badge", "title"), fr["chat.bot"]);
    assert.equal(await page.textContent(".person-status"), "En forme");
    assert.equal(await page.textContent(".person-about"), "Je réponds aux questions.");
    assert.equal(await page.textContent("#person-posts-title + p"), fr["person.noPosts"]);
    assert.deepEqual(await seriousFindings(page), [], "person page");

    await page.click("#person-follow");
    assert.deepEqual((await waitForCall(core, "useApp.follow")).args, { pubkey: BOB });
    await page.waitForSelector("#person-followed");
    assert.equal(await page.textContent("#person-followed"), fr["person.followed"]);

    await page.click("#person-menu summary");
    await page.click("#person-unfollow");
    assert.deepEqual((await waitForCall(core, "useApp.unfollow")).args, { pubkey: BOB });
    await page.waitForSelector("#person-follow");

    await page.click("#person-mute");
    assert.deepEqual((await waitForCall(core, "useApp.mutePerson")).args, { pubkey: BOB });
    await page.waitForSelector("#person-page", { state: "detached" });

    // The hidden people, in the privacy settings, give the way back.
    await page.click('#rail [data-tab="settings"]');
    await page.click("#cat-privacy");
    await page.waitForSelector("#hidden-people");
    assert.equal(await page.textContent("#hidden-people .person-name bdi"), "Bob");
    assert.deepEqual(await seriousFindings(page), [], "hidden people");
    await page.click(`#hidden-people button:has-text("${fr["mutes.show"]}")`);
    assert.deepEqual((await waitForCall(core, "useApp.unmutePerson")).args, { pubkey: BOB });
    await page.waitForSelector("#hidden-people", { state: "detached" });
  });
});

test("one's own page leads to the profile editor, which sends the name and the photo", async () => {
  await withPage({ app }, async (page, core) => {
    await page.click("#me-avatar");
    await page.waitForSelector("#person-edit");
    assert.equal(await page.$("#person-follow"), null);
    await page.click("#person-edit");
    await page.waitForSelector("#profile-editor");
    assert.equal(await page.getAttribute('#profile-editor input[name="display-name"]', "placeholder"), fr["profile.name.ph"]);
    assert.deepEqual(await seriousFindings(page), [], "profile editor");
    const png = Buffer.from(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
      "base64",
    );
    await page.setInputFiles("#profile-photo-file", { name: "moi.png", mimeType: "image/png", buffer: png });
    await page.waitForSelector("#profile-photo img[src^='data:image/png']");
    await page.fill('#profile-editor input[name="display-name"]', "Zoé la rousse");
    await page.click("#profile-save");
    const sent = await waitForCall(core, "useApp.updateProfile");
    assert.equal(sent.args.name, "Zoé la rousse");
    assert.ok(sent.args.picture.startsWith("data:image/png;base64,"));
    await page.waitForSelector("#profile-editor", { state: "detached" });
    // Escape closes what is left: one's own page, now under the new name.
    assert.equal(await page.textContent('[role="dialog"] h2'), fr["person.title"].replace("{name}", "Zoé la rousse"));
    await page.keyboard.press("Escape");
    await page.waitForSelector("#person-page", { state: "detached" });
  });
});

test("\"Tes proches\" shows a status as soon as it arrives", async () => {
  const close = [{ pubkey: BOB, displayName: "Bob", firstWord: "Bob", picture: "", status: "", ring: false }];
  await withPage({ app: { ...app, tab: "feed" }, close }, async (page, core) => {
    await page.waitForSelector("#close-row .close-person");
    assert.equal(await page.$("#close-row .close-status"), null);
    core.push("status", { byPubkey: { [BOB]: { mood: "", music: "Artiste – titre", at: 2, text: "🎵 Artiste – titre" } } });
    await page.waitForSelector('#close-row .close-status:has-text("🎵 Artiste – titre")', { timeout: WAIT_MS });
  });
});

test("the status panel publishes the mood and the music, then clears them", async () => {
  await withPage({ app: { ...app, tab: "moi" } }, async (page, core) => {
    await page.waitForSelector("#status-panel");
    assert.equal(await page.$("#status-clear"), null);
    assert.equal(await page.getAttribute('#status-panel input[name="mood"]', "maxlength"), "80");
    await page.fill('#status-panel input[name="mood"]', "En vacances");
    await page.fill('#status-panel input[name="music"]', "Artiste – titre");
    assert.deepEqual(await seriousFindings(page), [], "status panel");
    await page.click("#status-save");
    assert.deepEqual((await waitForCall(core, "status.publish")).args, { mood: "En vacances", music: "Artiste – titre" });
    await page.waitForSelector(`.toast:has-text("${fr["status.saved"]}")`);
    await page.click("#status-clear");
    await page.waitForSelector(`.toast:has-text("${fr["status.cleared"]}")`);
    const calls = core.calls.filter((call) => call.op === "status.publish");
    assert.deepEqual(calls.at(-1).args, { mood: "", music: "" });
    // The identity section shows the chosen name and leads to the editor too.
    assert.equal(await page.textContent(".identity-display bdi"), "Zoé");
    await page.click("#edit-profile");
    await page.waitForSelector("#profile-editor");
  });
});
