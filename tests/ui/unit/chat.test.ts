// The conversation views' rules: keys typed by people, unread counts, the list, day groups,
// the status line, the vanish countdown and cycle, and the windowed list's arithmetic.
import assert from "node:assert/strict";
import { test } from "node:test";
import { hexFromNpub, keyFromText, npubFromHex } from "../../../client/ui/src/app/messages/keys";
import {
  conversationList,
  LIST_MAX,
  nextVanish,
  statusIndex,
  threadRows,
  unreadCount,
  unreadTotal,
  vanishLabelKey,
  vanishSeconds,
} from "../../../client/ui/src/app/messages/logic";
import { callText } from "../../../client/ui/src/app/messages/effects";
import { effectText, previewOf } from "../../../client/ui/src/app/messages/format";
import { applyLanguage } from "../../../client/ui/src/i18n";
import { discreetLength, discreetSeconds, discreetView, shownThread } from "../../../client/ui/src/app/messages/discreet";
import { shortNpub } from "../../../client/ui/src/app/messages/names";
import { rowAt, rowOffsets, windowRange } from "../../../client/ui/src/kit/window_list";
import type { ChatMessage, ChatState } from "../../../client/ui/src/operations";

const HEX = "17162c921dc4d2518f9a101db33695df1afb56ab82f5ff3e5da6eec3ca5cd917";
const NPUB = "npub1zutzeysacnf9rru6zqwmxd54mud0k44tst6l70ja5mhv8jjumytsd2x7nu";
const SELF = "11".repeat(32);
const A = "aa".repeat(32);
const B = "bb".repeat(32);

let serial = 0;
function msg(fields: Partial<ChatMessage> = {}): ChatMessage {
  serial++;
  return { id: `m${serial}`, peer: A, from: A, mine: false, created_at: 1_700_000_000 + serial, type: "text", text: "", viewed: false, ...fields };
}

function state(fields: Partial<ChatState>): ChatState {
  return { threads: {}, typing: {}, vestrel: {}, vanish: {}, blocked: {}, cleared: {}, active: null, discreet: {}, ...fields };
}

test("npub and hex keys: the standard example both ways; bad checksums, lengths and mixed case refused", () => {
  assert.equal(npubFromHex(HEX), NPUB);
  assert.equal(hexFromNpub(NPUB), HEX);
  assert.equal(hexFromNpub(NPUB.toUpperCase()), HEX);
  const cases: [string, string | null][] = [
    [HEX, HEX],
    [HEX.toUpperCase(), HEX],
    [`  ${NPUB} `, HEX],
    [`nostr:${NPUB}`, HEX],
    [NPUB.slice(0, -1) + (NPUB.endsWith("m") ? "n" : "m"), null],
    [NPUB.slice(0, 20), null],
    ["npub1" + NPUB.slice(5, 10).toUpperCase() + NPUB.slice(10), null],
    [HEX.slice(1), null],
    ["bonjour", null],
  ];
  for (const [text, expected] of cases) assert.equal(keyFromText(text), expected, text);
  assert.equal(shortNpub(HEX), "npub1zutz…x7nu");
});

test("unread: received, unviewed and not effects; summed per tab", () => {
  const thread = [
    msg({ text: "un" }),
    msg({ text: "deux" }),
    msg({ type: "effect", fx: "wizz" }),
    msg({ mine: true, viewed: false }),
    msg({ viewed: true }),
  ];
  assert.equal(unreadCount(thread), 2);
  const threads = { [A]: thread, [B]: [msg({ peer: B })], "g:1234": [msg(), msg()] };
  assert.equal(unreadTotal(threads, false), 3);
  assert.equal(unreadTotal(threads, true), 2);
});

test("the list: no groups, blocked, empty or own; search by name, key prefix, preview; newest first, capped", () => {
  const names: Record<string, string> = { [A]: "Ana", [B]: "Bob" };
  const threads: ChatState["threads"] = {
    [A]: [msg({ text: "concert samedi", created_at: 100 })],
    [B]: [msg({ peer: B, text: "dossier", created_at: 200 })],
    ["cc".repeat(32)]: [msg({ text: "bloqué", created_at: 300 })],
    ["dd".repeat(32)]: [],
    [SELF]: [msg({ created_at: 400 })],
    "g:abcd": [msg({ created_at: 500 })],
  };
  const s = state({ threads, blocked: { ["cc".repeat(32)]: 1 }, typing: { [B]: 9_000 } });
  const query = (search: string) =>
    conversationList(s, {
      search,
      self: SELF,
      nowMs: 10_000,
      typedKey: keyFromText(search),
      nameOf: (key) => names[key] ?? key,
      previewOf: (m) => m.text ?? "",
    });
  const keys = (search: string) => query(search).map((row) => (row.fresh ? `new:${row.key}` : row.key));
  assert.deepEqual(keys(""), [B, A]);
  assert.equal(query("")[0].typing, true);
  assert.deepEqual(keys("ANA"), [A]);
  assert.deepEqual(keys("bbbb"), [B]);
  assert.deepEqual(keys("samedi"), [A]);
  assert.deepEqual(keys("personne"), []);
  assert.deepEqual(keys(NPUB), [`new:${HEX}`, ]);
  assert.deepEqual(keys(npubFromHex(A)), [A]);
  assert.deepEqual(keys(SELF), []);
  assert.deepEqual(keys("cc".repeat(32)), []);
  const many: ChatState["threads"] = {};
  for (let i = 0; i < 70; i++) many[i.toString(16).padStart(64, "0")] = [msg({ created_at: i })];
  const rows = conversationList(state({ threads: many }), { search: "", self: SELF, nowMs: 0, typedKey: null, nameOf: String, previewOf: () => "" });
  assert.equal(rows.length, LIST_MAX);
  assert.equal(rows[0].last?.created_at, 69);
});

test("the rows: one separator before each local day, then the messages", () => {
  const at = (y: number, mo: number, d: number, h: number) => new Date(y, mo - 1, d, h).getTime() / 1000;
  const thread = [msg({ created_at: at(2026, 12, 10, 9) }), msg({ created_at: at(2026, 12, 10, 23) }), msg({ created_at: at(2026, 12, 11, 0) })];
  const rows = threadRows(thread);
  assert.deepEqual(
    rows.map((row) => (row.kind === "day" ? row.day : row.message.id)),
    ["2026-12-10", thread[0].id, thread[1].id, "2026-12-11", thread[2].id],
  );
  assert.deepEqual(threadRows([]), []);
});

test("the status line goes under the user's last message that is neither an effect nor a call", () => {
  const cases: [Partial<ChatMessage>[], number][] = [
    [[{ mine: true }, {}, { mine: true, type: "effect" }, { mine: true, type: "call" }], 0],
    [[{}, { mine: true }, { mine: true, type: "media" }], 2],
    [[{}, { mine: true, type: "effect" }], -1],
    [[], -1],
  ];
  for (const [fields, expected] of cases) assert.equal(statusIndex(fields.map((f) => msg(f))), expected, JSON.stringify(fields));
});

test("vanishing: seconds left once the clock runs, the whole delay before; the cycle and its labels", () => {
  const cases: [Partial<ChatMessage>, number, number | null][] = [
    [{ ttl: 0 }, 0, null],
    [{ ttl: 60 }, 5_000, 60],
    [{ ttl: 60, readAt: 1_000 }, 31_000, 30],
    [{ ttl: 60, readAt: 1_000, expiresAt: 11_000 }, 1_500, 10],
    [{ ttl: 60, expiresAt: 10_000 }, 9_001, 1],
    [{ ttl: 60, expiresAt: 10_000 }, 12_000, 0],
    [{ ttl: 60, expiresAt: 100_000 }, 0, 60],
  ];
  for (const [fields, now, expected] of cases) assert.equal(vanishSeconds(msg(fields), now), expected, JSON.stringify(fields));
  assert.deepEqual([nextVanish(0), nextVanish(60), nextVanish(300), nextVanish(undefined)], [60, 300, 0, 60]);
  assert.deepEqual([0, 60, 300].map(vanishLabelKey), ["chat.vanish.off", "chat.vanish.60", "chat.vanish.300"]);
  assert.equal(callText({ text: "📞 Appel manqué" }), "Appel manqué");
});

test("the windowed list finds the rows that cover the view", () => {
  const offsets = rowOffsets([10, 20, 30, 40], (h) => h);
  assert.deepEqual([...offsets], [0, 10, 30, 60, 100]);
  assert.deepEqual([0, 9.9, 10, 59, 60, 99, 500].map((y) => rowAt(offsets, y)), [0, 0, 1, 2, 3, 3, 3]);
  assert.deepEqual(windowRange(offsets, 15, 20, 0), [1, 3]);
  assert.deepEqual(windowRange(offsets, 0, 1000, 0), [0, 4]);
  assert.deepEqual(windowRange(rowOffsets([], () => 0), 0, 100), [0, 0]);
});

test("discreet finds: each shows on its last line, its other lines left out; the countdown follows the line, else the find", () => {
  const lines = [msg({ text: "piece 1" }), msg({ text: "autre" }), msg({ text: "piece 2" }), msg({ text: "seul", ttl: 60 })];
  const [first, stray, second, alone] = lines;
  const finds = [
    { id: second.id, ids: [first.id, second.id], secret: "rdv 18h", from: A, mine: false, hideAt: 1_000_000 },
    { id: alone.id, ids: [alone.id], secret: "ok", from: A, mine: false, hideAt: null },
  ];
  const view = discreetView(finds);
  assert.deepEqual(
    shownThread(lines, view).map((line) => line.id),
    [stray.id, second.id, alone.id],
  );
  assert.equal(view.byLast.get(second.id)?.secret, "rdv 18h");
  assert.equal(shownThread(lines, discreetView(undefined)), lines);
  const cases: [ChatMessage, (typeof finds)[number], number, number | null][] = [
    [second, finds[0], 1_000_000 - 41_500, 42],
    [second, finds[0], 1_000_500, 0],
    [alone, finds[1], 0, null],
    [{ ...alone, readAt: 10_000 }, finds[1], 20_000, 50],
    [{ ...alone, readAt: 10_000, expiresAt: 40_000 }, finds[1], 20_000, 20],
  ];
  for (const [line, find, nowMs, seconds] of cases) assert.equal(discreetSeconds(line, find, nowMs), seconds);
  assert.equal(discreetLength("é🕵️a"), 4);
});

test("call and effect lines are worded in the page's language from what happened, not from the stored text", async () => {
  await applyLanguage({ stored: "en", systemLanguages: [] });
  const stranger = msg({ type: "call", fx: "stranger", text: "📞 Appel d'un inconnu, ignoré (suis cette personne pour qu'elle puisse t'appeler)" });
  assert.equal(callText(stranger), "Call from a stranger, ignored (follow this person so they can call you)");
  assert.equal(previewOf(stranger, "Ana"), "📞 Call from a stranger, ignored (follow this person so they can call you)");
  assert.equal(callText(msg({ type: "call", fx: "done:720", text: "📞 Appel vocal · 12 min" })), "Call · 12 min");
  // A line of an older core, or an outcome this page does not know, keeps its stored words.
  assert.equal(callText(msg({ type: "call", fx: null, text: "📞 Appel vocal · 12 min" })), "Appel vocal · 12 min");
  assert.equal(callText(msg({ type: "call", fx: "teleport", text: "📞 Téléportation" })), "Téléportation");
  const effect = msg({ type: "effect", fx: "hearts", text: "Cœurs", mine: false });
  assert.equal(effectText(effect, "Ana"), "Ana: Hearts");
  assert.match(previewOf(effect, "Ana"), / Hearts$/);
});
