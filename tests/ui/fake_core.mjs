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

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".json": "application/json", ".woff2": "font/woff2" };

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
    ...fields,
  };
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

export async function startFakeCore({ outdir, app = {}, look = {}, relays = [], status = {}, chat: chatFields = {}, boot = true } = {}) {
  const state = {
    useApp: initialApp(app),
    look: { theme: "auto", style: "lueur", accent: null, lang: null, applied: { theme: "dark", style: "lueur" }, vars: {}, ...look },
    relays: { relays },
    status: { byPubkey: {}, ...status },
    useChat: { threads: {}, typing: {}, vestrel: {}, vanish: {}, blocked: {}, cleared: {}, active: null, ...chatFields },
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
  const chatOperations = {
    "useChat.state": () => chat,
    "useChat.sendText": ({ key, text, ttl }) => {
      const message = chatMessage(key, { mine: true, text, status: "sending", ttl: ttl ?? chat.vanish[key] ?? 0 });
      appendMessage(key, message);
      setTimeout(() => {
        const index = (chat.threads[key] ?? []).findIndex((m) => m.id === message.id);
        if (index >= 0) patch("useChat", [{ op: "replace", path: `/threads/${key}/${index}/status`, value: "sent" }]);
      }, 40);
      return message.id;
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
      push("useApp", { phase: "app", pinReady: true, error: null });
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
    "useApp.revealMnemonic": () => ({ main: WORDS, backup: BACKUP }),
    "useApp.setLockDelay": ({ seconds }) => push("useApp", { lockDelay: seconds }),
    "useApp.setTab": ({ tab }) => push("useApp", { tab }),
    "useApp.setHidden": () => null,
    "look.state": () => state.look,
    "look.setTheme": ({ theme }) => push("look", { theme }),
    "look.setStyle": ({ style }) => push("look", { style }),
    "look.setAccent": ({ accent }) => push("look", { accent }),
    "look.setLang": ({ lang }) => push("look", { lang: lang === "auto" ? null : lang }),
    "relays.state": () => state.relays,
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
    "people.close": () => [],
    "people.packs": () => [],
    "status.state": () => state.status,
    "status.publish": ({ mood, music }) => {
      const me = state.useApp.pubkey;
      const text = mood && music ? `${mood} · 🎵 ${music}` : mood || (music ? `🎵 ${music}` : "");
      push("status", { byPubkey: { ...state.status.byPubkey, [me]: { mood, music, at: 1, text } } });
    },
    "status.fetch": () => null,
    ...chatOperations,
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
        socket.send(JSON.stringify({ id: message.id, error: error.message }));
      }
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const url = `http://127.0.0.1:${server.address().port}/#token=${"ab".repeat(32)}`;
  return {
    url,
    state,
    calls,
    push,
    patch,
    emit,
    // What a peer does: a message arrives, the peer types, a message's time is up.
    receive: (peer, fields = {}) => {
      const message = chatMessage(peer, fields);
      appendMessage(peer, message);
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
