// The feed tab in the real page against a stand-in core (fake_core.mjs): the first note from an
// empty feed, likes, replies through "Conversation", reposts and their bodies, deletion, the two
// orders with the tuner and the seen line, search and the person's notes, each view checked for
// accessibility.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { seriousFindings } from "./accessibility.mjs";
import { chatMessage, feedItem } from "./fake_core.mjs";
import { onStandIn, standInSuite } from "./stand_in_page.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const fr = JSON.parse(readFileSync(join(here, "../../client/ui/i18n/fr.json"), "utf8"));

const ME = "7e7e9c42a91bfef19fa929e5fda1b72e0ebc1a4c1141673e2794234d86addf4e";
const BOB = "b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0";
const ALICE = "a11ce0a11ce0a11ce0a11ce0a11ce0a11ce0a11ce0a11ce0a11ce0a11ce0a11c";
const row = (pubkey, displayName, extra = {}) => ({ pubkey, displayName, name: displayName, about: "", picture: "", bot: false, distance: 3, ...extra });
const now = () => Math.floor(Date.now() / 1000);

const app = {
  phase: "app",
  pinReady: true,
  pubkey: ME,
  profiles: {
    [ME]: row(ME, "Zoé", { distance: 0 }),
    [BOB]: row(BOB, "Bob Lelong", { about: "Marin et photographe." }),
    [ALICE]: row(ALICE, "Alice", { distance: 1 }),
  },
};

const suite = standInSuite();

const withPage = (setup, run) => onStandIn(suite.browser, suite.outdir, { app, ...setup }, run);

async function waitForCall(core, op, accept = () => true) {
  for (let tries = 0; tries < 200; tries++) {
    const found = core.calls.find((call) => call.op === op && accept(call.args));
    if (found) return found;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  assert.fail(`${op} never arrived`);
}

const card = (id) => `.feed-list .note-card[data-note="${id}"]`;
const text = (page, selector) => page.innerText(selector).then((value) => value.replace(/\s+/g, " ").trim());

test("an empty feed leads to the first note, which shows with the toast; a failure keeps the text", async () => {
  await withPage({ miningMs: null }, async (page, core) => {
    await page.waitForSelector("#view-feed");
    assert.equal(await page.textContent("#view-feed h2"), fr["feed.empty.title"]);
    assert.deepEqual(await seriousFindings(page), [], "empty feed");
    await page.click("#feed-first");
    await page.waitForSelector("#note-composer");
    assert.equal(await page.textContent("#note-composer h2"), fr["compose.title"]);
    assert.equal(await page.getAttribute("#composer-text", "placeholder"), fr["feed.prompt"]);
    assert.ok(await page.isDisabled("#composer-publish"), "nothing to publish yet");
    assert.equal(await page.evaluate(() => document.activeElement?.id), "composer-text");
    assert.deepEqual(await seriousFindings(page), [], "composer");
    await page.fill("#composer-text", "  Bonjour le réseau !  ");
    await page.click("#composer-publish");
    // The proof of work shows while it is computed (here until the test ends it).
    await page.waitForSelector("#composer-mining");
    assert.equal(await page.textContent("#composer-publish"), fr["compose.sending"]);
    core.endMining();
    assert.deepEqual((await waitForCall(core, "useApp.publishNote")).args, { text: "  Bonjour le réseau !  " });
    await page.waitForSelector("#note-composer", { state: "detached" });
    await page.waitForSelector('.toast:has-text("Publié. Ta voix circule.")');
    await page.waitForSelector('.feed-list .note-body:has-text("Bonjour le réseau !")');
    // One's own note: no follow pill, and its menu offers deletion.
    assert.equal(await page.$(".feed-list .follow-pill"), null);
  });
  await withPage({ publishError: "preuve de travail trop longue", miningMs: 10 }, async (page) => {
    // The rail's "Publier" opens the composer from any tab.
    await page.click('#rail [data-tab="messages"]');
    await page.click("#rail-publish");
    await page.waitForSelector("#note-composer");
    await page.click("#composer-cancel");
    await page.click('#rail [data-tab="feed"]');
    await page.click("#composer-pill");
    await page.fill("#composer-text", "Un texte qui restera");
    await page.click("#composer-publish");
    await page.waitForSelector('.toast-error:has-text("preuve de travail trop longue")');
    assert.equal(await page.inputValue("#composer-text"), "Un texte qui restera");
    assert.ok(!(await page.isDisabled("#composer-publish")));
    await page.click("#composer-cancel");
    await page.waitForSelector("#note-composer", { state: "detached" });
  });
});

test("a like flips and counts; a reply through the thread; a repost; a deletion after the question", async () => {
  const note = feedItem(BOB, { content: "La mer est calme ce matin.", likes: 2 });
  await withPage({ feed: [note] }, async (page, core) => {
    await page.waitForSelector(card(note.id));
    const like = `${card(note.id)} .note-like`;
    assert.equal(await text(page, like), `${fr["note.like"]} 2`);
    await page.click(like);
    await page.waitForSelector(`${like}[aria-pressed="true"]`);
    assert.equal(await text(page, like), `${fr["note.like"]} 3`);
    assert.deepEqual((await waitForCall(core, "useApp.react")).args, { id: note.id, pubkey: BOB });
    await page.click(like);
    await page.waitForSelector(`${like}[aria-pressed="false"]`);
    assert.equal(await text(page, like), `${fr["note.like"]} 2`);
    // No reply yet: no count printed.
    assert.equal(await text(page, `${card(note.id)} .note-reply`), fr["note.reply"]);

    await page.click(`${card(note.id)} .note-reply`);
    await page.waitForSelector("#thread .note-at-root");
    assert.equal(await page.textContent('[role="dialog"] h2'), fr["thread.title"]);
    assert.equal(await text(page, "#thread-none"), `${fr["thread.none"]} ${fr["thread.noneSub"]}`);
    assert.equal(await page.getAttribute("#thread-reply-text", "placeholder"), "Répondre à Bob Lelong");
    await page.waitForFunction(() => document.activeElement?.id === "thread-reply-text");
    assert.deepEqual(await seriousFindings(page), [], "thread sheet");
    await page.keyboard.type("Magnifique !");
    await page.keyboard.press("Enter");
    await page.waitForSelector("#thread-count");
    assert.equal(await page.textContent("#thread-count"), `1 ${fr["thread.one"]}`);
    assert.equal(await text(page, ".thread-replies .note-body"), "Magnifique !");
    assert.equal(await page.inputValue("#thread-reply-text"), "");
    await page.keyboard.press("Escape");
    await page.waitForSelector("#thread", { state: "detached" });
    await waitForCall(core, "useApp.closeThread");
    assert.equal(await text(page, `${card(note.id)} .note-reply`), `${fr["note.reply"]} 1`);

    await page.click(`${card(note.id)} .note-repost`);
    assert.deepEqual((await waitForCall(core, "useApp.repost")).args, { id: note.id, pubkey: BOB });
    await page.waitForSelector('.feed-list .note-card.is-repost');
    const repost = ".feed-list .note-card.is-repost";
    assert.match(await text(page, `${repost} .note-meta`), new RegExp(` · ${fr["note.shared"]}$`));
    assert.equal(await text(page, `${repost} .note-embedded .note-body`), "La mer est calme ce matin.");
    // The repost's actions act on the reposted note.
    await page.click(`${repost} .note-like`);
    assert.deepEqual(core.calls.filter((call) => call.op === "useApp.react").at(-1).args, { id: note.id, pubkey: BOB });

    await page.click(`${repost} .note-more-btn`);
    await page.click(`${repost} [data-action="delete"]`);
    await page.waitForSelector('[role="alertdialog"]');
    assert.equal(await page.textContent('[role="alertdialog"] h2'), fr["note.dropAsk"]);
    assert.equal(core.calls.find((call) => call.op === "useApp.deleteNote"), undefined, "nothing goes before the answer");
    await page.click("#note-delete-confirm");
    await waitForCall(core, "useApp.deleteNote");
    await page.waitForSelector(repost, { state: "detached" });
    assert.ok(await page.$(card(note.id)));
  });
});

test("replying to a reply names its author; Annuler answers the note again", async () => {
  const root = feedItem(BOB, { content: "Qui vient à la plage ?" });
  const reply = feedItem(ALICE, { content: "Moi !", trust: 1, created_at: now() - 30, tags: [["e", root.id, "", "root"]] });
  await withPage({ feed: [root, reply] }, async (page, core) => {
    await page.click(`${card(root.id)} .note-time`);
    await page.waitForSelector(".thread-replies .note-card");
    assert.equal(await page.getAttribute("#thread-reply-text", "placeholder"), "Répondre à Bob Lelong");
    await page.click(".thread-replies .note-reply");
    await page.waitForSelector("#thread-replying");
    assert.equal(await text(page, "#thread-replying span"), "Tu réponds à Alice");
    assert.equal(await page.getAttribute("#thread-reply-text", "placeholder"), "Répondre à Alice");
    await page.waitForFunction(() => document.activeElement?.id === "thread-reply-text");
    await page.click("#thread-replying-cancel");
    await page.waitForSelector("#thread-replying", { state: "detached" });
    assert.equal(await page.getAttribute("#thread-reply-text", "placeholder"), "Répondre à Bob Lelong");
    assert.deepEqual(core.calls.filter((call) => call.op === "useApp.setThreadParent").map((call) => call.args), [{ parent: reply.id }, {}]);
  });
});

test("cards: trust labels, the follow pill, media addresses, and the three repost bodies", async () => {
  const photo = "https://127.0.0.1/photos/mer.JPG?w=2";
  const stranger = feedItem(BOB, {
    content: `Vue du port   \n${photo}\nPlus sur www.example.test/port).`,
    tags: [["ghost", "data:image/webp;base64,UklGRg=="], ["t", "vestrel"]],
    created_at: now() - 7200,
  });
  const friendOfFriend = feedItem(ALICE, { content: "Bonjour", trust: 2, created_at: now() - 8000 });
  const gone = feedItem(ALICE, { kind: 6, trust: 1, original: null, originalDeleted: true, created_at: now() - 9000 });
  const waiting = feedItem(ALICE, { kind: 6, trust: 1, original: null, created_at: now() - 9500 });
  const rootNote = feedItem(BOB, { content: "La question" });
  const answer = feedItem(ALICE, { content: "La réponse", tags: [["e", rootNote.id, "", "root"]] });
  const sharedReply = feedItem(ALICE, { kind: 6, trust: 1, original: answer, quoted: rootNote, created_at: now() - 9900 });
  await withPage(
    { app: { ...app, follows: [ALICE] }, feed: [stranger, friendOfFriend, gone, waiting, sharedReply], viewport: { width: 390, height: 800 } },
    async (page, core) => {
      await page.waitForSelector(card(stranger.id));
      assert.equal(await text(page, `${card(stranger.id)} .note-trust`), fr["note.near"]);
      assert.equal(await text(page, `${card(friendOfFriend.id)} .note-trust`), fr["note.fof"]);
      assert.equal(await text(page, `${card(stranger.id)} .note-time`), "2 h");
      // The media address leaves the text and shows as a link beside the thumbnail.
      assert.equal(await page.textContent(`${card(stranger.id)} .note-body`), "Vue du port\n\nPlus sur www.example.test/port).");
      assert.equal(await page.getAttribute(`${card(stranger.id)} .note-body a`, "href"), "https://www.example.test/port");
      assert.equal(await page.getAttribute(`${card(stranger.id)} .note-media-links a`, "href"), photo);
      assert.ok(await page.$(`${card(stranger.id)} .note-ghost`));
      assert.equal(await text(page, `${card(gone.id)} .note-gone`), fr["note.removed"]);
      assert.equal(await text(page, `${card(waiting.id)} .note-gone`), fr["note.arriving"]);
      assert.deepEqual(
        await page.$$eval(`${card(sharedReply.id)} .note-embedded .note-body`, (nodes) => nodes.map((node) => node.textContent)),
        ["La question", "La réponse"],
      );
      // Only the stranger's note carries the pill; a tap shows "Suivi" for a moment.
      assert.deepEqual(await page.$$eval(".feed-list .follow-pill", (nodes) => nodes.map((node) => node.dataset.pubkey)), [BOB]);
      await page.click(`${card(stranger.id)} .follow-pill`);
      assert.equal(await text(page, `${card(stranger.id)} .follow-pill`), fr["note.followed"]);
      assert.deepEqual((await waitForCall(core, "useApp.follow")).args, { pubkey: BOB });
      await page.waitForSelector(`${card(stranger.id)} .follow-pill`, { state: "detached" });
      // A followed author's menu: unfollow and hide.
      await page.click(`${card(friendOfFriend.id)} .note-more-btn`);
      assert.deepEqual(await page.$$eval(`${card(friendOfFriend.id)} .note-menu-item`, (nodes) => nodes.map((node) => node.textContent)), [
        fr["note.unfollow"],
        fr["note.mute"],
      ]);
      await page.keyboard.press("Escape");
      await page.waitForSelector(`${card(friendOfFriend.id)} .note-menu`, { state: "detached" });
      // Narrow: nothing sticks out sideways.
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= document.documentElement.clientWidth));
      assert.deepEqual(await seriousFindings(page), [], "cards");
      // Hiding someone takes their cards away at once.
      await page.click(`${card(friendOfFriend.id)} .note-more-btn`);
      await page.click(`${card(friendOfFriend.id)} [data-action="mute"]`);
      assert.deepEqual((await waitForCall(core, "useApp.mutePerson")).args, { pubkey: ALICE });
      await page.waitForSelector(card(friendOfFriend.id), { state: "detached" });
      assert.equal(await page.$(card(sharedReply.id)), null);
      assert.ok(await page.$(card(stranger.id)));
    },
  );
});

test("the two orders, the tuner, the seen line and the header that slides away", async () => {
  const at = now();
  const notes = Array.from({ length: 12 }, (_, i) =>
    feedItem(ALICE, { trust: 1, content: `Note ${i}`, created_at: at - 600 * (i + 1), score: i }),
  );
  await withPage({ app: { ...app, follows: [ALICE], seenAt: at - 600 * 4 }, feed: notes }, async (page, core) => {
    await page.waitForSelector("#caught-up");
    // The line comes before the first note written at or before the marker.
    const next = await page.evaluate(() => document.querySelector("#caught-up").nextElementSibling.dataset.note);
    assert.equal(next, notes[3].id);
    assert.equal(await text(page, "#caught-up"), `${fr["feed.caughtUp"]} ${fr["feed.caughtUpSub"]}`);
    assert.equal(await page.$("#feed-tune"), null, "no tuner in the chronological order");

    await page.click('.feed-sort-tab[data-mode="edge"]');
    assert.deepEqual((await waitForCall(core, "useApp.setSort")).args, { mode: "edge" });
    await page.waitForSelector('.feed-sort-tab[data-mode="edge"][aria-pressed="true"]');
    await page.waitForSelector("#caught-up", { state: "detached" });
    assert.equal(await page.getAttribute(".feed-list .note-card", "data-note"), notes[11].id, "highest score first");

    await page.click("#feed-tune");
    await page.waitForSelector("#feed-tuner");
    assert.equal(await page.textContent(".feed-tuner-lead"), fr["feed.tune"]);
    assert.deepEqual(
      await page.$$eval("#feed-tuner input[type=range]", (nodes) => nodes.map((node) => [node.min, node.max, node.step, node.value])),
      [["0.4", "2", "0.1", "1"], ["0.3", "2", "0.1", "1"], ["0.3", "2", "0.1", "1"]],
    );
    assert.deepEqual(await seriousFindings(page), [], "tuner");
    await page.focus("#tune-debateDamp");
    await page.keyboard.press("ArrowRight");
    await page.evaluate(() => document.querySelector("#tune-debateDamp").dispatchEvent(new Event("change", { bubbles: true })));
    assert.deepEqual((await waitForCall(core, "useApp.setWeights", (args) => "debateDamp" in args)).args, { debateDamp: 1.1 });
    await page.check("#tune-hidePolitics");
    assert.deepEqual((await waitForCall(core, "useApp.setWeights", (args) => "hidePolitics" in args)).args, { hidePolitics: true });

    // With the tuner open the header stays; closed, it slides away going down and back going up.
    const scrollTo = (y) => page.evaluate((top) => {
      const view = document.querySelector(".view");
      view.scrollTop = top;
      view.dispatchEvent(new Event("scroll"));
    }, y);
    await page.setViewportSize({ width: 1280, height: 500 });
    await scrollTo(400);
    assert.equal(await page.$("#feed-header.is-hidden"), null);
    await page.click("#feed-tune");
    await scrollTo(0);
    await scrollTo(300);
    await page.waitForSelector("#feed-header.is-hidden");
    await scrollTo(296);
    assert.ok(await page.$("#feed-header.is-hidden"), "a move under 6 px changes nothing");
    await scrollTo(200);
    await page.waitForSelector("#feed-header:not(.is-hidden)");

    // Leaving the feed moves the seen marker.
    await page.click('#rail [data-tab="messages"]');
    await waitForCall(core, "useApp.markFeedSeen");
  });
});

test("search: hits above the feed, a person's hit opens their page with their notes; closing clears", async () => {
  const bobs = feedItem(BOB, { content: "Retour de pêche" });
  await withPage({ feed: [bobs] }, async (page, core) => {
    await page.click("#feed-search-toggle");
    await page.waitForSelector("#feed-search-input:focus");
    assert.equal(await page.getAttribute("#feed-search-input", "placeholder"), fr["feed.searchPh"]);
    await page.fill("#feed-search-input", "bob");
    await page.waitForSelector("#feed-hits .hit-profile");
    assert.equal(await text(page, "#feed-hits .hit-profile"), "Bob Lelong Marin et photographe.");
    assert.deepEqual(await seriousFindings(page), [], "search");
    await page.click("#feed-hits .hit-profile");
    await page.waitForSelector("#person-notes .note-card");
    assert.deepEqual((await waitForCall(core, "useApp.openPerson")).args, { pubkey: BOB });
    assert.equal(await text(page, "#person-notes .note-body"), "Retour de pêche");
    assert.equal(await page.textContent("#person-posts-title .count"), "1");
    assert.equal(await page.$("#person-notes .follow-pill"), null, "no pill on the person's own page");
    await page.keyboard.press("Escape");
    await page.waitForSelector("#person-page", { state: "detached" });
    await waitForCall(core, "useApp.closePerson");
    await page.click("#feed-search-toggle");
    await page.waitForSelector("#feed-search", { state: "detached" });
    assert.deepEqual(core.calls.filter((call) => call.op === "useApp.setSearch").at(-1).args, { text: "" });
  });
});

test("chat bubbles draw their links by the same rule, and a tap on one opens it without picking the bubble", async () => {
  const chat = { threads: { [BOB]: [chatMessage(BOB, { text: "Regarde (https://127.0.0.1/carte_(port)).", viewed: true })] } };
  await withPage({ app: { ...app, tab: "messages" }, chat }, async (page) => {
    await page.evaluate(() => {
      window.opened = [];
      window.open = (url) => window.opened.push(url);
    });
    await page.click(`.conv-row[data-key="${BOB}"]`);
    const link = "#thread .msg .bubble-text a";
    await page.waitForSelector(link);
    assert.equal(await page.getAttribute(link, "href"), "https://127.0.0.1/carte_(port)");
    assert.equal(await page.textContent(link), "127.0.0.1/carte_(port)");
    assert.equal(await page.textContent("#thread .msg .bubble-text"), "Regarde (127.0.0.1/carte_(port)).");
    await page.click(link);
    await page.waitForFunction(() => window.opened.length === 1);
    assert.deepEqual(await page.evaluate(() => window.opened), ["https://127.0.0.1/carte_(port)"]);
    assert.equal(await page.getAttribute("#thread .msg .bubble", "aria-expanded"), "false");
    assert.deepEqual(await seriousFindings(page), [], "a bubble with a link");
  });
});

test("an effect received on the feed plays on the note cards; a picture that arrives is revealed once", async () => {
  const note = feedItem(BOB, { content: "Une note au calme.", created_at: now() - 60 });
  const PIXEL = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
  await withPage({ feed: [note] }, async (page, core) => {
    await page.waitForSelector(card(note.id));
    core.emit("effect", { name: "boom", key: BOB, from: BOB });
    await page.waitForFunction(() => document.getAnimations().some((animation) => animation.effect?.target?.classList?.contains("note-card")));
    // A note placed before the page opened keeps its picture still; one that arrives live is revealed.
    const fresh = feedItem(BOB, { content: "Regardez !", created_at: now() + 5, tags: [["ghost", PIXEL]] });
    core.arrive(fresh);
    await page.waitForSelector(`${card(fresh.id)} canvas.fx-reveal`);
    assert.equal(await page.locator(`${card(fresh.id)} img[data-reveal]`).count(), 0);
  });
});
