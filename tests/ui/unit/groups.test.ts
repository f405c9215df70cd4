// The groups tab's rules: rosters, the list (order, preview search, at most 60), the people one
// may pick, the member cap, topics, and invitation codes read for the join preview.
import assert from "node:assert/strict";
import { test } from "node:test";
import {
  candidates,
  createCheck,
  groupList,
  inTopic,
  inviteLabel,
  MAX_OTHER_MEMBERS,
  newTopic,
  parseInvite,
  roomForOneMore,
  roster,
} from "../../../client/ui/src/app/groups/logic";
import type { ChatMessage, GroupRecord } from "../../../client/ui/src/operations";

const SELF = "11".repeat(32);
const A = "aa".repeat(32);
const B = "bb".repeat(32);
const C = "cc".repeat(32);

let serial = 0;
function msg(peer: string, fields: Partial<ChatMessage> = {}): ChatMessage {
  serial++;
  return { id: `m${serial}`, peer, from: A, mine: false, created_at: 1_700_000_000 + serial, type: "text", text: "", viewed: true, ...fields };
}

function group(gid: string, fields: Partial<GroupRecord> = {}): GroupRecord {
  return { key: `g:${gid}`, gid, name: gid, members: [], admins: [SELF], creator: SELF, topics: [], created_at: 1_700_000_000, name_at: 0, control_at: 0, ...fields };
}

const base64url = (text: string) => Buffer.from(text).toString("base64url");

test("the roster: oneself, members, admins, creator; valid keys once, lower-cased", () => {
  const record = group("x", { members: [A, B.toUpperCase(), "nope", A], admins: [B], creator: C });
  assert.deepEqual(roster(record, SELF), [SELF, A, B, C]);
  assert.deepEqual(roster(group("y", { members: [SELF, A], admins: [A], creator: A }), SELF), [SELF, A]);
});

test("the group list: groups only, by last message else creation, newest first; search on name and preview; at most 60", () => {
  const groups = {
    "g:old": group("old", { name: "Famille", created_at: 1_600_000_000 }),
    "g:new": group("new", { name: "Sortie ciné", created_at: 1_800_000_000 }),
    "g:chat": group("chat", { name: "Boulot", created_at: 1_500_000_000 }),
  };
  const threads: Record<string, ChatMessage[]> = {
    "g:chat": [msg("g:chat", { text: "réunion demain", viewed: false }), msg("g:chat", { type: "effect", viewed: false })],
    [A]: [msg(A, { created_at: 1_900_000_000 })],
  };
  const query = { search: "", nowMs: 0, previewOf: (m: ChatMessage) => `Ana : ${m.text ?? ""}` };
  const rows = groupList(groups, { threads, typing: { "g:old": 1000 } }, query);
  assert.deepEqual(rows.map((row) => row.key), ["g:new", "g:chat", "g:old"]);
  assert.equal(rows[1].unread, 1, "effects do not count");
  assert.equal(rows[1].last?.type, "effect");
  assert.equal(rows[2].typing, true);
  assert.deepEqual(groupList(groups, { threads: {}, typing: {} }, { ...query, search: "FAM" }).map((r) => r.key), ["g:old"]);
  const byPreview = { ...query, search: "réunion", previewOf: (m: ChatMessage) => m.text ?? "" };
  const withText = { "g:chat": [msg("g:chat", { text: "réunion demain" })] };
  assert.deepEqual(groupList(groups, { threads: withText, typing: {} }, byPreview).map((r) => r.key), ["g:chat"]);
  const many = Object.fromEntries(Array.from({ length: 70 }, (_, i) => [`g:${i}`, group(String(i), { created_at: i })]));
  const listed = groupList(many, { threads: {}, typing: {} }, query);
  assert.equal(listed.length, 60);
  assert.equal(listed[0].key, "g:69");
});

test("candidates: follows then direct conversations, oneself and members left out, a pasted key first and alone", () => {
  const nameOf = (key: string) => ({ [A]: "Ana", [B]: "Bob", [C]: "Chloé" })[key] ?? key;
  const base = { self: SELF, follows: [A, SELF, B], threads: { [C]: [], [A]: [], "g:x": [] }, exclude: [B], search: "", typedKey: null, nameOf, limit: 80 };
  assert.deepEqual(candidates(base), [A, C]);
  assert.deepEqual(candidates({ ...base, search: "chl" }), [C]);
  assert.deepEqual(candidates({ ...base, search: "aaaa" }), [A]);
  const pasted = "dd".repeat(32);
  assert.deepEqual(candidates({ ...base, search: pasted, typedKey: pasted }), [pasted]);
  assert.deepEqual(candidates({ ...base, search: B, typedKey: B }), [], "already a member");
  assert.deepEqual(candidates({ ...base, limit: 1 }), [A]);
});

test("creating needs a name and two to sixty-three people; one more fits under the cap", () => {
  const cases: [string, number, string][] = [
    ["", 3, "name"],
    ["   ", 3, "name"],
    ["Amis", 1, "few"],
    ["Amis", 2, "ok"],
    ["Amis", MAX_OTHER_MEMBERS, "ok"],
    ["Amis", MAX_OTHER_MEMBERS + 1, "many"],
  ];
  for (const [name, picked, expected] of cases) assert.equal(createCheck(name, picked), expected, `${name}/${picked}`);
  assert.equal(roomForOneMore(62), true);
  assert.equal(roomForOneMore(63), false);
});

test("topics: other topics' texts hidden, everything else kept; new names trimmed, cut to 40, not twice", () => {
  const thread = [
    msg("g:x", { text: "a", topic: "Sorties" }),
    msg("g:x", { text: "b", topic: "Boulot" }),
    msg("g:x", { text: "c", topic: null }),
    msg("g:x", { type: "effect", topic: null }),
    msg("g:x", { type: "media", topic: null }),
  ];
  assert.equal(inTopic(thread, null), thread);
  assert.deepEqual(inTopic(thread, "Sorties").map((m) => (m.type === "text" ? m.text : m.type)), ["a", "effect", "media"]);
  assert.equal(newTopic("  Ciné  ", []), "Ciné");
  assert.equal(newTopic("Ciné", ["Ciné"]), null);
  assert.equal(newTopic("   ", []), null);
  assert.equal(newTopic("é".repeat(50), []), "é".repeat(40));
});

test("invitation codes: the preview reads well-formed codes only; rows show the secret's end", () => {
  const good = { v: 1, c: A, gid: "0f".repeat(16), n: "Club 🎲", s: "ab".repeat(12) };
  const code = `VST1-${base64url(JSON.stringify(good))}`;
  assert.deepEqual(parseInvite(`  ${code}\n`), { creator: A, gid: good.gid, name: "Club 🎲", secret: good.s });
  const bad = [
    `VST2-${base64url(JSON.stringify(good))}`,
    "VST1-!!!",
    "VST1-",
    `VST1-${base64url(JSON.stringify({ ...good, v: 2 }))}`,
    `VST1-${base64url(JSON.stringify({ ...good, s: "" }))}`,
    `VST1-${base64url(JSON.stringify({ ...good, n: 3 }))}`,
    `VST1-${base64url("[1,2]")}`,
    `VST1-${base64url("pas du json")}`,
    `VST1-${Buffer.from([0xff, 0xfe]).toString("base64url")}`,
  ];
  for (const text of bad) assert.equal(parseInvite(text), null, text);
  assert.equal(inviteLabel("0123456789abcdef01234567"), "VST1-…234567");
});
