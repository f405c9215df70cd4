// The chat store `useChat` as the page sees it: conversations, typing times, vanish settings,
// blocked keys and the conversation on screen, kept current by the core's patches. A patch that
// appends one message copies the containers along its path only, so every other thread and
// message keeps its identity and the views redraw just what changed.
import { computed, signal } from "@preact/signals";
import type { Bridge, JsonObject } from "../bridge";
import type { ChatState, VanishDelay } from "../operations";
import { unreadTotal } from "../app/messages/logic";
import { t } from "../i18n";
import { call } from "./connection";
import { animateVanish } from "../app/overlays/effects/vanish";
import { showToast } from "./ui";
import { mirror, type Mirror } from "./mirror";

export const CHAT_INITIAL: ChatState = {
  threads: {},
  typing: {},
  vestrel: {},
  vanish: {},
  blocked: {},
  cleared: {},
  active: null,
  discreet: {},
};


const current = signal<Mirror<ChatState> | null>(null);
const fallback = signal<ChatState>(CHAT_INITIAL);
let offVanish: (() => void) | null = null;
let offToast: (() => void) | null = null;
let offConnect: (() => void) | null = null;

// Ids whose dissolve is playing on this page.
export const dissolving = signal<ReadonlySet<string>>(new Set());

export function attachChat(bridge: Bridge): Mirror<ChatState> {
  current.value?.detach();
  offVanish?.();
  offToast?.();
  offConnect?.();
  current.value = mirror<ChatState>(bridge, "useChat", CHAT_INITIAL);
  // The page plays the dissolve for the conversation on screen, then lets the core remove it.
  offConnect = bridge.onConnect(() => void useChat.setVanishAnimator(true));
  offVanish = bridge.on("chat.vanish", (message: JsonObject) => {
    const key = typeof message.key === "string" ? message.key : null;
    const ids = Array.isArray(message.ids) ? message.ids.filter((id): id is string => typeof id === "string") : [];
    if (!key || ids.length === 0) return;
    dissolving.value = new Set([...dissolving.value, ...ids]);
    void animateVanish(ids).then(() => {
      const left = new Set(dissolving.value);
      ids.forEach((id) => left.delete(id));
      dissolving.value = left;
      void useChat.vanishDone(key, ids);
    });
  });
  // The store's own confirmations ("Message supprimé"): the catalogue's text for its key in the
  // page's language, else the text it carries.
  offToast = bridge.on("toast", (message: JsonObject) => {
    const key = typeof message.key === "string" ? message.key : "";
    const shown = key && t(key) !== key ? t(key) : typeof message.text === "string" ? message.text : "";
    if (shown) showToast(shown, message.kind === "error" ? "error" : "ok");
  });
  return current.value;
}

export function chatState(): ChatState {
  return (current.value?.state ?? fallback).value;
}

export const chatLoaded = computed(() => current.value?.loaded.value ?? false);
export const chatSignal = computed(() => chatState());
export const directUnread = computed(() => unreadTotal(chatState().threads, false));
export const groupUnread = computed(() => unreadTotal(chatState().threads, true));

// A clock for the views' time rules (typing indicator, ⏳ countdown), ticking every second
// while something reads it.
export const now = signal(Date.now());
let ticking: ReturnType<typeof setInterval> | undefined;
let readers = 0;

export function useClock(): () => void {
  readers++;
  if (!ticking) {
    now.value = Date.now();
    ticking = setInterval(() => (now.value = Date.now()), 1000);
  }
  return () => {
    readers--;
    if (readers === 0 && ticking) {
      clearInterval(ticking);
      ticking = undefined;
    }
  };
}

const quiet = <T>(promise: Promise<T>) => promise.catch(() => null);

// The core refuses a text too long for any wrap with this text; the page says it in its language.
const TOO_LONG = "message trop long";
const explainTooLong = (error: unknown): never => {
  const message = error instanceof Error ? error.message : String(error);
  throw message === TOO_LONG ? new Error(t("chat.tooLong")) : error;
};

export const useChat = {
  // A text in a group may carry the topic chosen in its topic bar.
  sendText: (key: string, text: string, topic?: string | null) =>
    call("useChat.sendText", topic ? { key, text, topic } : { key, text }).catch(explainTooLong),
  sendEffect: (key: string, name: string) => call("useChat.sendEffect", { key, name }),
  sendDiscreet: (key: string, text: string) => call("useChat.sendDiscreet", { key, text }),
  react: (key: string, id: string, emoji: string) => call("useChat.react", { key, id, emoji }),
  remove: (key: string, id: string) => call("useChat.remove", { key, id }),
  hideMessage: (key: string, id: string) => call("useChat.hideMessage", { key, id }),
  setActive: (key: string | null) => quiet(call("useChat.setActive", { key })),
  markViewed: (key: string) => quiet(call("useChat.markViewed", { key })),
  typingPulse: (key: string) => quiet(call("useChat.typingPulse", { key })),
  clearConversation: (key: string) => call("useChat.clearConversation", { key }),
  tidyConversation: (key: string) => call("useChat.tidyConversation", { key }),
  block: (key: string) => call("useChat.block", { key }),
  unblock: (key: string) => call("useChat.unblock", { key }),
  setVanish: (key: string, ttl: VanishDelay) => call("useChat.setVanish", { key, ttl }),
  setVanishAnimator: (on: boolean) => quiet(call("useChat.setVanishAnimator", { on })),
  vanishDone: (key: string, ids: string[]) => quiet(call("useChat.vanishDone", { key, ids })),
};
