// A stand-in for the core, for page tests that need a given state rather than the real
// program: serves a built page and answers the bridge over a WebSocket on 127.0.0.1 with an
// in-memory application store, look and relay list. State changes reach the page as JSON Patch
// pushes, as from the core.
import { spawnSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, extname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { WebSocketServer } from "ws";

const here = dirname(fileURLToPath(import.meta.url));
const page = join(here, "../../client/ui");

export const GOOD_CODE = "246810";
export const PANIC_CODE = "135790";
const WORDS = "abeille abandon absolu accent acheter acide acier acteur adapter adresse adulte affaire";
const BACKUP = "agneau aider aigle aimable aisance ajouter alarme album alerte alliance allure aloyau";
// Discreet mode answers canned values: this cover reveals this secret, any other text nothing.
export const DISCREET_COVER = "Tu fais quoi ce soir ? On se voit demain ?";
export const DISCREET_SECRET = "rdv 18h à la gare";

export function buildPage() {
  const outdir = mkdtempSync(join(tmpdir(), "vestrel-page-"));
  const run = spawnSync(process.execPath, [join(page, "build.mjs"), "--outdir", outdir], { stdio: "inherit" });
  if (run.status !== 0) throw new Error("the page did not build");
  return outdir;
}

const TYPES = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".json": "application/json",
  ".woff2": "font/woff2",
  ".webp": "image/webp",
  ".webm": "video/webm",
  ".mp4": "video/mp4",
  ".ogg": "audio/ogg",
  ".mp3": "audio/mpeg",
};

export const EFFECT_TEXTS = {
  wizz: "⚡ Wizz !",
  confetti: "🎉 Confettis !",
  hearts: "💕 Des cœurs !",
  disco: "🪩 Disco !",
  boom: "💥 Boum !",
  knock: "✊ Toc toc !",
  kiss: "😘 Bisou !",
  laugh: "😂 Mort de rire !",
  smash: "🔨 Bam !",
  idea: "💡 Idée !",
  peek: "👀 Coucou !",
  ufo: "🛸 OVNI !",
  splash: "💦 Splash !",
  bow: "🙇 Révérence !",
  dance: "On danse !",
};

export function initialApp(fields = {}) {
  return {
    phase: "onboarding",
    pubkey: "7e7e9c42a91bfef19fa929e5fda1b72e0ebc1a4c1141673e2794234d86addf4e",
    npub: "npub10elfcs4fr0l0r8af98jlmgdh9c8tcxjvz9qh8ech5j0s2jgnm0hqzajrlm",
    mnemonicOnce: WORDS,
    backupMnemonicOnce: BACKUP,
    pinReady: false,
    webauthnReady: false,
    webauthnOk: false,
    error: null,
    decoy: false,
    migrationFrom: null,
    emergency: null,
    tab: "feed",
    lockDelay: 300,
    pinShort: false,
    interactions: 0,
    follows: [],
    profiles: {},
    mutes: [],
    ...FEED_INITIAL,
    ...fields,
  };
}

// The feed fields of the application store before anything arrived.
const FEED_INITIAL = {
  sort: "chrono",
  notes: [],
  weights: { recentBoost: 1, debateDamp: 1, mediaBoost: 1, hidePolitics: false },
  search: "",
  hits: [],
  viewingPubkey: null,
  personNotes: [],
  threadId: null,
  threadRoot: null,
  threadReplies: [],
  threadParent: null,
  threadFocus: false,
  publishing: false,
  mining: false,
  seenAt: 0,
};

// A public note as the feed gives it: by `pubkey`, a network note of a stranger unless told.
export function feedItem(pubkey, fields = {}) {
  const at = fields.created_at ?? Math.floor(Date.now() / 1000);
  return {
    id: randomBytes(32).toString("hex"),
    pubkey,
    kind: 1,
    created_at: at,
    placed_at: at,
    content: "",
    tags: [["t", "vestrel"]],
    network: true,
    score: 1,
    trust: 3,
    likes: 0,
    liked: false,
    replies: 0,
    zaps: 0,
    ...fields,
  };
}

// A reply's parent: its `e` tag marked "reply", else "root", else its last `e` tag.
function parentOf(item) {
  const refs = item.tags.filter((tag) => tag[0] === "e");
  return (refs.find((tag) => tag[3] === "reply") ?? refs.find((tag) => tag[3] === "root") ?? refs.at(-1))?.[1] ?? null;
}

// A message of the chat store, received from `peer` unless `mine`.
export function chatMessage(peer, fields = {}) {
  const mine = !!fields.mine;
  return {
    id: randomBytes(32).toString("hex"),
    peer,
    from: mine ? initialApp().pubkey : peer,
    mine,
    created_at: Math.floor(Date.now() / 1000),
    type: "text",
    text: "",
    ttl: 0,
    status: mine ? "sent" : null,
    reacts: {},
    viewed: mine,
    readAt: null,
    expiresAt: null,
    ...fields,
  };
}

// Applies RFC 6902 add/replace/remove operations to `doc` in place.
function applyInPlace(doc, operations) {
  for (const { op, path, value } of operations) {
    const tokens = path.slice(1).split("/").map((part) => part.replace(/~1/g, "/").replace(/~0/g, "~"));
    const last = tokens.pop();
    const parent = tokens.reduce((node, token) => node[Array.isArray(node) ? Number(token) : token], doc);
    if (Array.isArray(parent)) {
      const index = last === "-" ? parent.length : Number(last);
      if (op === "add") parent.splice(index, 0, value);
      else if (op === "replace") parent[index] = value;
      else if (op === "remove") parent.splice(index, 1);
    } else if (op === "remove") delete parent[last];
    else parent[last] = value;
  }
}

// An invitation code as the core writes it: "VST1-" and URL-safe Base64 of its fields.
export function inviteCode({ creator, gid, name, secret }) {
  return `VST1-${Buffer.from(JSON.stringify({ v: 1, c: creator, gid, n: name, s: secret })).toString("base64url")}`;
}

// A group record of the group store; `members` excludes the user.
export function groupRecord(fields = {}) {
  const gid = fields.gid ?? randomBytes(16).toString("hex");
  const at = fields.created_at ?? Math.floor(Date.now() / 1000);
  return { key: `g:${gid}`, gid, name: "Groupe", members: [], admins: [], creator: "", topics: [], created_at: at, name_at: at, control_at: at, ...fields };
}

// The relay store's state from a list of {url, status}.
function relayState(relays, outbox) {
  return { relays, open: relays.filter((relay) => relay.status === "open").length, total: relays.length, outbox };
}

// The account the panic code opens: fresh, empty, unprotected.
export const DECOY_PUBKEY = "3bf0c63fcb93463407af97a5e5ee64fa883d107ef9e558472c4eb9aaaefa459d";

export async function startFakeCore({ outdir, app = {}, look = {}, relays = [], outbox = 0, status = {}, close = [], chat: chatFields = {}, groups: groupFields = {}, boot = true, handoff = null, effectGapMs = 2500, feed: feedItems = [], publishError = null, miningMs = 80 } = {}) {
  const state = {
    useApp: initialApp(app),
    look: { theme: "auto", style: "lueur", accent: null, lang: null, sounds: true, applied: { theme: "dark", style: "lueur" }, vars: {}, ...look },
    relays: relayState(relays, outbox),
    status: { byPubkey: {}, ...status },
    useChat: { threads: {}, typing: {}, vestrel: {}, vanish: {}, blocked: {}, cleared: {}, active: null, discreet: {}, ...chatFields },
    groups: { groups: {}, pending: {}, ...groupFields },
  };
  const calls = [];
  const sockets = new Set();

  const push = (store, fields) => {
    const patch = Object.entries(fields).map(([key, value]) => ({ op: "replace", path: `/${key}`, value }));
    Object.assign(state[store], fields);
    const text = JSON.stringify({ event: "state", store, patch });
    for (const socket of sockets) socket.send(text);
  };

  // Pushes a JSON Patch of one store, after applying it to the stand-in's own state.
  const patch = (store, operations) => {
    applyInPlace(state[store], operations);
    const text = JSON.stringify({ event: "state", store, patch: operations });
    for (const socket of sockets) socket.send(text);
  };
  const emit = (event, fields) => {
    const text = JSON.stringify({ event, ...fields });
    for (const socket of sockets) socket.send(text);
  };

  // The chat store: the same answers and patch shapes as the core's, without a network.
  const chat = state.useChat;
  const self = () => state.useApp.pubkey;
  const at = (key, id) => {
    const index = (chat.threads[key] ?? []).findIndex((message) => message.id === id);
    if (index < 0) throw new Error("message inconnu");
    return index;
  };
  const appendMessage = (key, message) =>
    patch("useChat", chat.threads[key] ? [{ op: "add", path: `/threads/${key}/-`, value: message }] : [{ op: "add", path: `/threads/${key}`, value: [message] }]);
  const dropMessages = (key, ids) => {
    const indexes = ids.map((id) => (chat.threads[key] ?? []).findIndex((message) => message.id === id)).filter((i) => i >= 0);
    indexes.sort((a, b) => b - a);
    if (indexes.length) patch("useChat", indexes.map((index) => ({ op: "remove", path: `/threads/${key}/${index}` })));
    return indexes.length;
  };
  let lastEffect = -Infinity;
  const chatOperations = {
    "useChat.state": () => chat,
    "useChat.sendText": ({ key, text, ttl, topic }) => {
      if (key.startsWith("g:") && !state.groups.groups[key]) throw new Error("groupe inconnu");
      const message = chatMessage(key, { mine: true, text, status: "sending", ttl: ttl ?? chat.vanish[key] ?? 0, topic: topic ?? null });
      appendMessage(key, message);
      setTimeout(() => {
        const index = (chat.threads[key] ?? []).findIndex((m) => m.id === message.id);
        if (index >= 0) patch("useChat", [{ op: "replace", path: `/threads/${key}/${index}/status`, value: "sent" }]);
      }, 40);
      return message.id;
    },
    // Effects: 2.5 s between two sent (or `effectGapMs`), played here at once, then the line.
    "useChat.sendEffect": ({ key, name }) => {
      const now = Date.now();
      if (now - lastEffect < effectGapMs) {
        emit("toast", { key: "chat.wizz.slow", text: "Doucement avec les wizz 😄", kind: "error" });
        return false;
      }
      lastEffect = now;
      emit("effect", { name, key, from: self() });
      appendMessage(key, chatMessage(key, { mine: true, type: "effect", fx: name, text: EFFECT_TEXTS[name] ?? name, status: "sent" }));
      return true;
    },
    // The canned cover goes out as a 60 s vanishing text, and the secret is found in its place.
    "useChat.sendDiscreet": ({ key, text }) => {
      if (Buffer.byteLength(text, "utf8") > 127) throw new Error("discret:too-long");
      const id = chatOperations["useChat.sendText"]({ key, text: DISCREET_COVER, ttl: 60 });
      const find = { id, ids: [id], secret: text, from: self(), mine: true, hideAt: null };
      patch("useChat", chat.discreet[key] ? [{ op: "add", path: `/discreet/${key}/-`, value: find }] : [{ op: "add", path: `/discreet/${key}`, value: [find] }]);
      return id;
    },
    "useChat.react": ({ key, id, emoji }) => {
      const index = at(key, id);
      const reacts = { ...(chat.threads[key][index].reacts ?? {}), [self()]: emoji };
      patch("useChat", [{ op: "replace", path: `/threads/${key}/${index}/reacts`, value: reacts }]);
    },
    "useChat.remove": ({ key, id }) => {
      const found = (chat.threads[key] ?? []).find((message) => message.id === id);
      if (!found?.mine) return false;
      dropMessages(key, [id]);
      emit("toast", { key: "chat.deleted", text: "Message supprimé", kind: "ok" });
      return true;
    },
    "useChat.hideMessage": ({ key, id }) => {
      if (!dropMessages(key, [id])) return false;
      emit("toast", { key: "chat.deleted", text: "Message supprimé", kind: "ok" });
      return true;
    },
    "useChat.setActive": ({ key }) => patch("useChat", [{ op: "replace", path: "/active", value: key ?? null }]),
    "useChat.markViewed": ({ key }) => {
      const now = Date.now();
      const operations = [];
      (chat.threads[key] ?? []).forEach((message, index) => {
        if (message.mine || message.viewed) return;
        const viewed = { ...message, viewed: true, readAt: now, expiresAt: message.ttl ? now + message.ttl * 1000 : null };
        operations.push({ op: "replace", path: `/threads/${key}/${index}`, value: viewed });
      });
      if (operations.length) patch("useChat", operations);
    },
    "useChat.typingPulse": () => null,
    "useChat.clearConversation": ({ key }) => {
      const operations = [{ op: "add", path: `/cleared/${key}`, value: Math.floor(Date.now() / 1000) }];
      if (chat.threads[key]) operations.unshift({ op: "remove", path: `/threads/${key}` });
      if (chat.active === key) operations.push({ op: "replace", path: "/active", value: null });
      patch("useChat", operations);
    },
    "useChat.tidyConversation": ({ key }) =>
      dropMessages(key, (chat.threads[key] ?? []).filter((m) => m.type === "effect" || m.type === "call").map((m) => m.id)),
    "useChat.block": ({ key }) => {
      patch("useChat", [{ op: "add", path: `/blocked/${key}`, value: Math.floor(Date.now() / 1000) }]);
      chatOperations["useChat.clearConversation"]({ key });
    },
    "useChat.unblock": ({ key }) => {
      if (chat.blocked[key]) patch("useChat", [{ op: "remove", path: `/blocked/${key}` }]);
    },
    "useChat.setVanish": ({ key, ttl }) => patch("useChat", [{ op: "add", path: `/vanish/${key}`, value: ttl }]),
    "useChat.setVanishAnimator": () => null,
    "useChat.vanishDone": ({ key, ids }) => void dropMessages(key, ids),
  };

  // The group store: records and pending invitations as the core keeps them, without a network.
  const group = state.groups;
  const HEX64 = /^[0-9a-f]{64}$/;
  const TOO_MANY = "un groupe compte au plus 64 personnes : 63 autres membres au maximum";
  const BAD_CODE = "code d’invitation invalide";
  const invites = [];
  const known = (key) => {
    const found = group.groups[key];
    if (!found) throw new Error("groupe inconnu");
    return found;
  };
  const others = (record) => [...new Set([...record.members, ...record.admins, record.creator])].filter((k) => HEX64.test(k) && k !== self());
  const amAdmin = (record) => record.admins.includes(self());
  const setGroup = (record) => patch("groups", [{ op: "add", path: `/groups/${record.key}`, value: record }]);
  const parseCode = (code) => {
    const text = String(code ?? "").trim();
    if (!text.startsWith("VST1-")) throw new Error(BAD_CODE);
    try {
      const fields = JSON.parse(Buffer.from(text.slice(5), "base64url").toString("utf8"));
      if (fields.v !== 1 || !fields.c || !fields.gid || !fields.s || typeof fields.n !== "string") throw new Error(BAD_CODE);
      return fields;
    } catch {
      throw new Error(BAD_CODE);
    }
  };
  const groupOperations = {
    "groups.state": () => group,
    "useChat.createGroup": ({ name, pubkeys }) => {
      const members = [...new Set(pubkeys.map((k) => k.toLowerCase()))].filter((k) => HEX64.test(k) && k !== self());
      if (members.length > 63) throw new Error(TOO_MANY);
      const record = groupRecord({ name: name.trim().slice(0, 80) || "?", members, admins: [self()], creator: self() });
      setGroup(record);
      return record.key;
    },
    "useChat.addMember": ({ key, pubkey }) => {
      const record = known(key);
      if (!amAdmin(record) || others(record).includes(pubkey)) return null;
      if (others(record).length >= 63) throw new Error(TOO_MANY);
      setGroup({ ...record, members: [...record.members, pubkey] });
    },
    "useChat.removeMember": ({ key, pubkey }) => {
      const record = known(key);
      if (!amAdmin(record)) return null;
      const kept = record.members.filter((k) => k !== pubkey);
      const admins = record.admins.filter((k) => k !== pubkey);
      setGroup({ ...record, members: record.creator === pubkey ? kept.concat(pubkey) : kept, admins: admins.length ? admins : [self()] });
    },
    "useChat.setAdmin": ({ key, pubkey, on }) => {
      const record = known(key);
      if (!amAdmin(record)) return null;
      const admins = on ? [...new Set([...record.admins, pubkey])] : record.admins.filter((k) => k !== pubkey);
      if (admins.length) setGroup({ ...record, admins });
    },
    "useChat.createTopic": ({ key, topic }) => {
      const record = known(key);
      const name = topic.trim().slice(0, 40);
      if (name && !record.topics.includes(name)) setGroup({ ...record, topics: [...record.topics, name] });
    },
    "useChat.announceRoster": ({ key }) => void known(key),
    "useChat.joinViaInvite": ({ code }) => void parseCode(code),
    "groups.acceptPending": ({ gid }) => {
      const invitation = group.pending[gid];
      if (!invitation) return false;
      const record = groupRecord({
        gid,
        name: invitation.name,
        members: [...invitation.members, invitation.sender].filter((k) => k !== self()),
        admins: [invitation.sender],
        creator: invitation.sender,
        created_at: invitation.at,
      });
      patch("groups", [{ op: "remove", path: `/pending/${gid}` }, { op: "add", path: `/groups/${record.key}`, value: record }]);
      return true;
    },
    "groups.declinePending": ({ gid }) => {
      if (group.pending[gid]) patch("groups", [{ op: "remove", path: `/pending/${gid}` }]);
    },
    "groups.createInvite": ({ key }) => {
      const record = known(key);
      if (!amAdmin(record)) return null;
      const secret = randomBytes(12).toString("hex");
      const code = inviteCode({ creator: self(), gid: record.gid, name: record.name, secret });
      invites.push({ gid: record.gid, code, secret, revoked: false });
      return { code, secret };
    },
    "groups.listInvites": ({ key }) => {
      const record = known(key);
      return invites.filter((invite) => invite.gid === record.gid && !invite.revoked).map(({ code, secret }) => ({ code, secret }));
    },
    "groups.revokeInvite": ({ secret }) => {
      const found = invites.find((invite) => invite.secret === secret);
      if (found) found.revoked = true;
    },
    "groups.inviteQr": ({ code }) => {
      parseCode(code);
      const svg = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 29 29"><rect width="29" height="29" fill="#fff"/><path d="M4 4h7v7h-7z"/></svg>';
      return `data:image/svg+xml;base64,${Buffer.from(svg).toString("base64")}`;
    },
    "groups.leave": ({ key }) => {
      known(key);
      chatOperations["useChat.clearConversation"]({ key });
      patch("groups", [{ op: "remove", path: `/groups/${key}` }]);
    },
  };

  // The feed: every public note the stand-in knows (replies and reposts too), the feed's order
  // and the lists on screen rebuilt from them as the core does, the outcomes told by toasts.
  const items = feedItems.map((item) => ({ ...item }));
  const appNow = () => state.useApp;
  const isReply = (item) => item.kind === 1 && parentOf(item) !== null;
  const withCounts = (item) => {
    const shown = { ...item, replies: items.filter((other) => isReply(other) && parentOf(other) === item.id).length };
    if (item.kind === 6 && item.original !== undefined) {
      const original = items.find((other) => other.id === item.original?.id);
      shown.original = original ? withCounts(original) : item.original;
    }
    return shown;
  };
  const feedNotes = () => {
    const shown = items.filter((item) => !isReply(item) && !appNow().mutes.includes(item.pubkey));
    shown.sort((a, b) => (appNow().sort === "edge" ? b.score - a.score : b.placed_at - a.placed_at));
    return shown.slice(0, 60).map(withCounts);
  };
  const threadReplies = (id) => {
    const found = [];
    const walk = (parent) => {
      for (const item of items) {
        if (isReply(item) && parentOf(item) === parent && !found.includes(item)) {
          found.push(item);
          walk(item.id);
        }
      }
    };
    walk(id);
    return found.sort((a, b) => a.created_at - b.created_at).map(withCounts);
  };
  const refreshFeed = () => {
    const fields = { notes: feedNotes() };
    const threadId = appNow().threadId;
    if (threadId) {
      const root = items.find((item) => item.id === threadId);
      Object.assign(fields, root ? { threadRoot: withCounts(root), threadReplies: threadReplies(threadId) } : { threadId: null, threadRoot: null, threadReplies: [], threadParent: null });
    }
    if (appNow().viewingPubkey) fields.personNotes = fields.notes.filter((item) => item.pubkey === appNow().viewingPubkey);
    push("useApp", fields);
  };
  const published = () => emit("toast", { key: "feed.published", text: "Publié. Ta voix circule.", kind: "ok" });
  // Publishing: the flag, the proof of work for a note, then the toast; a failure keeps its text.
  // The proof of work lasts miningMs, or with miningMs null until the test calls endMining().
  let endMining = () => {};
  const publishing = async (work, mine) => {
    push("useApp", { publishing: true, error: null, ...(mine ? { mining: true } : {}) });
    if (mine) {
      await new Promise((resolve) => {
        endMining = resolve;
        if (miningMs !== null) setTimeout(resolve, miningMs);
      });
      push("useApp", { mining: false });
    }
    if (publishError) {
      push("useApp", { publishing: false, error: publishError });
      emit("toast", { text: publishError, kind: "error" });
      throw new Error(publishError);
    }
    work();
    push("useApp", { publishing: false, interactions: (appNow().interactions ?? 0) + 1 });
    published();
    refreshFeed();
  };
  const mineNow = (fields) => feedItem(self(), { trust: 0, network: true, ...fields });
  const feedOperations = {
    "useApp.reloadFeed": () => refreshFeed(),
    "useApp.setSort": ({ mode }) => {
      if (mode !== "chrono" && mode !== "edge") throw new Error("argument manquant ou invalide : mode");
      push("useApp", { sort: mode });
      refreshFeed();
    },
    "useApp.setWeights": (partial) => {
      push("useApp", { weights: { ...appNow().weights, ...partial } });
      refreshFeed();
    },
    "useApp.setSearch": ({ text }) => {
      const query = text.trim().toLowerCase();
      const hits = [];
      if (query.length >= 2) {
        for (const row of Object.values(appNow().profiles)) {
          if ((row.displayName ?? "").toLowerCase().includes(query)) hits.push({ type: "profile", pubkey: row.pubkey, title: row.displayName, snippet: row.about ?? "" });
        }
        for (const item of items) {
          if (item.kind === 1 && item.content.toLowerCase().includes(query)) hits.push({ type: "note", id: item.id, pubkey: item.pubkey, title: "Note", snippet: item.content.slice(0, 140) });
        }
      }
      push("useApp", { search: text, hits: hits.slice(0, 20) });
    },
    "useApp.openPerson": ({ pubkey }) =>
      push("useApp", { viewingPubkey: pubkey, personNotes: items.filter((item) => item.pubkey === pubkey && !isReply(item)).map(withCounts) }),
    "useApp.closePerson": () => push("useApp", { viewingPubkey: null, personNotes: [] }),
    "useApp.openThread": ({ id, mode }) => {
      const root = items.find((item) => item.id === id);
      push("useApp", {
        threadId: id,
        threadRoot: root ? withCounts(root) : null,
        threadReplies: threadReplies(id),
        threadParent: { id, pubkey: root?.pubkey ?? null },
        threadFocus: mode === "reply",
      });
    },
    "useApp.closeThread": () => push("useApp", { threadId: null, threadRoot: null, threadReplies: [], threadParent: null, threadFocus: false }),
    "useApp.setThreadParent": ({ parent }) => {
      const rootId = appNow().threadId;
      if (!rootId) return;
      const found = items.find((item) => item.id === (parent || rootId)) ?? items.find((item) => item.id === rootId);
      push("useApp", { threadParent: { id: found?.id ?? rootId, pubkey: found?.pubkey ?? null } });
    },
    "useApp.markFeedSeen": () => null,
    "useApp.publishNote": async ({ text }) => {
      const content = text.trim();
      if (!content) return;
      await publishing(() => items.push(mineNow({ content, tags: [["t", "vestrel"], ["net", "vestrel-v1"], ["client", "VESTREL"]] })), true);
    },
    "useApp.replyTo": async ({ text }) => {
      const content = text.trim();
      const rootId = appNow().threadId;
      if (!content) return;
      if (!rootId) throw new Error("réponse impossible");
      const parent = appNow().threadParent?.id ?? rootId;
      await publishing(() => {
        items.push(mineNow({ content, tags: [["e", rootId, "", "root"], ["e", parent, "", "reply"], ["t", "vestrel"]] }));
        push("useApp", { threadParent: { id: rootId, pubkey: items.find((item) => item.id === rootId)?.pubkey ?? null }, threadFocus: false });
      }, false);
    },
    "useApp.repost": async ({ id }) => {
      const original = items.find((item) => item.id === id) ?? null;
      await publishing(() => items.push(mineNow({ kind: 6, tags: [["e", id], ["t", "vestrel"]], content: "", original, quoted: null, originalDeleted: false })), false);
    },
    // A like flips at once everywhere it shows, never under 0.
    "useApp.react": ({ id }) => {
      const item = items.find((other) => other.id === id);
      if (!item) return;
      item.liked = !item.liked;
      item.likes = Math.max(0, item.likes + (item.liked ? 1 : -1));
      refreshFeed();
    },
    "useApp.deleteNote": async ({ id }) => {
      const at = items.findIndex((item) => item.id === id && item.pubkey === self());
      if (at < 0) throw new Error("suppression impossible");
      await publishing(() => items.splice(at, 1), false);
    },
  };

  const fail = (message) => {
    push("useApp", { error: message });
    throw new Error(message);
  };
  const codes = ({ code, panicCode }) => {
    if (code.length < 6 || panicCode.length < 6) fail("Code trop court : 6 chiffres minimum");
    if (code === panicCode) fail("le PIN de panique doit différer");
  };
  const operations = {
    "bridge.operations": () => Object.keys(operations),
    "useApp.state": () => state.useApp,
    "useApp.boot": () => null,
    "useApp.completeOnboarding": (args) => {
      codes(args);
      push("useApp", { phase: "app", pinReady: true, error: null, mnemonicOnce: null, backupMnemonicOnce: null });
    },
    "useApp.restoreAccount": (args) => {
      codes(args);
      push("useApp", { phase: "app", pinReady: true, error: null, mnemonicOnce: null, backupMnemonicOnce: null });
    },
    "useApp.finishLaunchPins": (args) => {
      codes(args);
      push("useApp", { phase: "app", pinReady: true, error: null });
    },
    "useApp.unlock": ({ code }) => {
      if (code === PANIC_CODE) {
        push("useApp", {
          phase: "app",
          decoy: true,
          pubkey: DECOY_PUBKEY,
          npub: "npub180cvv07tjdrrgpa0j7j7tmnyl2yr6yr7l8j4s3evf6u64th6gkwsyjh6w6",
          pinReady: false,
          webauthnReady: false,
          emergency: null,
          migrationFrom: null,
          error: null,
          mnemonicOnce: null,
          backupMnemonicOnce: null,
          interactions: 0,
          follows: [],
          mutes: [],
        });
        return null;
      }
      if (code !== GOOD_CODE) fail("PIN invalide");
      push("useApp", { phase: "app", error: null });
    },
    "useApp.unlockBiometric": () => fail("WebAuthn indisponible"),
    "useApp.setPinPair": (args) => {
      codes(args);
      push("useApp", { pinReady: true, pinShort: false });
    },
    "useApp.enableWebAuthn": () => fail("WebAuthn indisponible"),
    "useApp.lockIfProtected": () => {
      if (state.useApp.phase === "app" && state.useApp.pinReady) push("useApp", { phase: "lock", error: null });
    },
    "useApp.revealMnemonic": ({ code } = {}) => {
      // Answered as the core answers a user error: its text, code and catalogue key.
      if (state.useApp.pinReady && code !== GOOD_CODE) throw Object.assign(new Error("PIN invalide"), { code: "bad_pin", key: "error.badPin" });
      return { main: WORDS, backup: BACKUP };
    },
    "useApp.setLockDelay": ({ seconds }) => push("useApp", { lockDelay: seconds }),
    "useApp.setTab": ({ tab }) => push("useApp", { tab }),
    "useApp.setHidden": () => null,
    // The kill switch: prepared at once with the follows of the moment; the hand-off list the test gives.
    "useApp.refreshEmergency": () => {
      if (state.useApp.decoy) return null;
      const alertDelayS = state.useApp.emergency?.alertDelayS ?? 0;
      push("useApp", { emergency: { preparedAt: Math.floor(Date.now() / 1000), follows: state.useApp.follows.length, alertDelayS } });
    },
    "useApp.setDuressAlertDelay": ({ seconds }) => {
      if (!state.useApp.emergency) return;
      const alertDelayS = [21600, 86400].includes(seconds) ? seconds : 0;
      push("useApp", { emergency: { ...state.useApp.emergency, alertDelayS } });
    },
    "useApp.previewHandoffFollows": () => (handoff && handoff.length ? handoff : null),
    "useApp.applyHandoffFollows": ({ keys }) => {
      const follows = [...new Set([...state.useApp.follows, ...keys.map((key) => key.toLowerCase())])];
      push("useApp", { follows });
      return follows.length;
    },
    // A followed account's announced successor, followed or set aside on the user's word.
    "useApp.followSuccessor": ({ from }) => {
      const offers = state.useApp.migrationSuggestions ?? [];
      const offer = offers.find((o) => o.from === from);
      if (!offer) return false;
      push("useApp", { migrationSuggestions: offers.filter((o) => o.from !== from), follows: [...(state.useApp.follows ?? []), offer.to] });
      return true;
    },
    "useApp.dismissSuccessor": ({ from }) => {
      push("useApp", { migrationSuggestions: (state.useApp.migrationSuggestions ?? []).filter((o) => o.from !== from) });
    },
    "look.state": () => state.look,
    "look.setTheme": ({ theme }) => push("look", { theme }),
    "look.setStyle": ({ style }) => push("look", { style }),
    "look.setAccent": ({ accent }) => push("look", { accent }),
    "look.setLang": ({ lang }) => push("look", { lang: lang === "auto" ? null : lang }),
    "look.setSounds": ({ on }) => push("look", { sounds: !!on }),
    "relays.state": () => state.relays,
    // The working list as the core keeps it: an Internet relay must be wss://, the last one stays.
    "relays.add": ({ url }) => {
      if (!/^wss:\/\/|^ws:\/\/127\.0\.0\.1/.test(url)) fail("Adresse refusée : un relais sur Internet doit commencer par wss:// (connexion chiffrée). ws:// est réservé au réseau local.");
      if (state.relays.relays.some((relay) => relay.url === url)) return false;
      push("relays", relayState([...state.relays.relays, { url, status: "connecting" }], state.relays.outbox));
      return true;
    },
    "relays.remove": ({ url }) => {
      const left = state.relays.relays.filter((relay) => relay.url !== url);
      if (left.length === state.relays.relays.length || left.length === 0) return false;
      push("relays", relayState(left, state.relays.outbox));
      return true;
    },
    "look.setLayout": (layout) => push("look", layout),
    "look.setSystemTheme": ({ light }) => {
      if (state.look.theme === "auto") push("look", { applied: { ...state.look.applied, theme: light ? "light" : "dark" } });
    },
    "discreet.hide": ({ text, phrase, key }) => {
      if (!(phrase ?? "").trim() && !(key ?? "").startsWith("npub1")) throw new Error("discret:no-key");
      if (Buffer.byteLength(text, "utf8") > 127) throw new Error("discret:too-long");
      return { cover: DISCREET_COVER };
    },
    "discreet.reveal": ({ text }) => ({ secret: text.trim() === DISCREET_COVER ? DISCREET_SECRET : null }),
    "discreet.estimate": () => ({ sentences: 2, style: "chat" }),
    // People, with rows the test gives: following, hiding, one's profile and status.
    "useApp.follow": ({ pubkey }) => push("useApp", { follows: [...new Set([...state.useApp.follows, pubkey])] }),
    "useApp.unfollow": ({ pubkey }) => push("useApp", { follows: state.useApp.follows.filter((key) => key !== pubkey) }),
    "useApp.mutePerson": ({ pubkey }) =>
      push("useApp", { mutes: [...state.useApp.mutes, pubkey], follows: state.useApp.follows.filter((key) => key !== pubkey) }),
    "useApp.unmutePerson": ({ pubkey }) => push("useApp", { mutes: state.useApp.mutes.filter((key) => key !== pubkey) }),
    "useApp.updateProfile": ({ name, picture }) => {
      const me = state.useApp.pubkey;
      const row = state.useApp.profiles[me] ?? { pubkey: me, about: "", bot: false, distance: 0 };
      const shown = name.trim() || "Sombre Phare 10";
      push("useApp", { profiles: { ...state.useApp.profiles, [me]: { ...row, name: shown, displayName: shown, picture: picture ?? row.picture ?? "" } } });
    },
    "people.displayName": ({ pubkey }) => state.useApp.profiles[pubkey]?.displayName ?? "anonyme",
    "people.identicon": ({ pubkey, size }) => `/identicon-${pubkey}-${size}.png`,
    "people.watch": () => null,
    "people.search": () => [],
    "people.close": () => close,
    "people.packs": () => [],
    "status.state": () => state.status,
    "status.publish": ({ mood, music }) => {
      const me = state.useApp.pubkey;
      const text = mood && music ? `${mood} · 🎵 ${music}` : mood || (music ? `🎵 ${music}` : "");
      push("status", { byPubkey: { ...state.status.byPubkey, [me]: { mood, music, at: 1, text } } });
    },
    "status.fetch": () => null,
    ...chatOperations,
    ...groupOperations,
    ...feedOperations,
  };

  const server = createServer((request, response) => {
    const path = new URL(request.url, "http://127.0.0.1").pathname;
    if (path === "/boot.js" && boot) {
      const prefs = { theme: state.look.theme === "auto" ? null : state.look.theme, style: state.look.style, lang: state.look.lang };
      response.writeHead(200, { "Content-Type": "text/javascript" });
      response.end(`window.vestrelBoot=${JSON.stringify(prefs)};`);
      return;
    }
    const name = path === "/" ? "index.html" : path.slice(1);
    if (!/^[A-Za-z0-9._-]+$/.test(name)) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = readFileSync(join(outdir, name));
      response.writeHead(200, { "Content-Type": TYPES[extname(name)] ?? "application/octet-stream" });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  const bridge = new WebSocketServer({ server, path: "/bridge" });
  bridge.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
    socket.on("message", async (data) => {
      const message = JSON.parse(String(data));
      calls.push({ op: message.op, args: message.args });
      const run = operations[message.op];
      try {
        if (!run) throw new Error(`opération inconnue : ${message.op}`);
        const result = await run(message.args ?? {});
        socket.send(JSON.stringify({ id: message.id, result: result ?? null }));
      } catch (error) {
        const coded = error.code ? { code: error.code, key: error.key } : {};
        socket.send(JSON.stringify({ id: message.id, error: error.message, ...coded }));
      }
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const url = `http://127.0.0.1:${server.address().port}/#token=${"ab".repeat(32)}`;
  // The first feed load, as the core makes it when the account opens.
  state.useApp.notes = feedNotes();
  return {
    url,
    state,
    calls,
    // The proof of work of the note being published ends (with miningMs null).
    endMining: () => endMining(),
    // What arrives from the network: a note appears in the feed.
    arrive: (item) => {
      items.push(item);
      refreshFeed();
    },
    push,
    patch,
    emit,
    // What a peer does: a message arrives, the peer types, a message's time is up.
    receive: (peer, fields = {}) => {
      const message = chatMessage(peer, fields);
      appendMessage(peer, message);
      return message;
    },
    // An effect from a peer: its line, and the core's order to play it.
    effect: (peer, name) => {
      const message = chatMessage(peer, { type: "effect", fx: name, text: EFFECT_TEXTS[name] ?? name });
      appendMessage(peer, message);
      emit("effect", { name, key: peer, from: peer });
      return message;
    },
    typing: (peer, ms = Date.now()) => patch("useChat", [{ op: "add", path: `/typing/${peer}`, value: ms }]),
    stopTyping: (peer) => patch("useChat", [{ op: "remove", path: `/typing/${peer}` }]),
    // Drops every bridge connection, as a restarting core would.
    dropConnections: () => sockets.forEach((socket) => socket.terminate()),
    close: async () => {
      sockets.forEach((socket) => socket.terminate());
      bridge.close();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

export function removeBuild(outdir) {
  rmSync(outdir, { recursive: true, force: true });
}
