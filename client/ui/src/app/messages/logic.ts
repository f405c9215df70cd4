// The pure rules of the conversation views: unread counts, the conversation list, the rows of
// an open conversation grouped by day, where the status line goes, and the vanish countdown.
import type { ChatMessage, ChatState, VanishDelay } from "../../operations";

export const TYPING_MS = 6000;
export const LIST_MAX = 60;
export const QUICK_REACTIONS = ["🔥", "💀", "😭", "🫶", "👀"] as const;
export const VANISH_CYCLE: readonly VanishDelay[] = [0, 60, 300];

export function isGroupKey(key: string): boolean {
  return key.startsWith("g:");
}

export function isUnread(message: ChatMessage): boolean {
  return !message.mine && !message.viewed && message.type !== "effect";
}

// Threads keep their identity while nothing in them changes, so their counts are kept too.
const unreadCache = new WeakMap<readonly ChatMessage[], number>();

export function unreadCount(thread: readonly ChatMessage[] | undefined): number {
  if (!thread) return 0;
  let count = unreadCache.get(thread);
  if (count === undefined) {
    count = 0;
    for (const message of thread) if (isUnread(message)) count++;
    unreadCache.set(thread, count);
  }
  return count;
}

// The badge of the "messages" tab (direct conversations) or of the "groups" tab.
export function unreadTotal(threads: ChatState["threads"], groups: boolean): number {
  let total = 0;
  for (const [key, thread] of Object.entries(threads)) if (isGroupKey(key) === groups) total += unreadCount(thread);
  return total;
}

export function isTyping(typing: ChatState["typing"], key: string, nowMs: number): boolean {
  const at = typing[key];
  return typeof at === "number" && at > 0 && nowMs - at < TYPING_MS;
}

export function nextVanish(current: number | undefined): VanishDelay {
  const at = VANISH_CYCLE.indexOf((current ?? 0) as VanishDelay);
  return VANISH_CYCLE[(at + 1) % VANISH_CYCLE.length];
}

export function vanishLabelKey(delay: number | undefined): string {
  return delay === 60 ? "chat.vanish.60" : delay === 300 ? "chat.vanish.300" : "chat.vanish.off";
}

// The moment a message goes, in ms, when its clock has started.
export function vanishAt(message: ChatMessage): number | null {
  if (message.expiresAt) return message.expiresAt;
  if (message.readAt && message.ttl) return message.readAt + message.ttl * 1000;
  return null;
}

// Seconds shown on the ⏳ badge: what is left once the clock runs, the whole delay before;
// null for a message that does not vanish.
export function vanishSeconds(message: ChatMessage, nowMs: number): number | null {
  if (!message.ttl) return null;
  const at = vanishAt(message);
  if (at === null) return message.ttl;
  return Math.min(message.ttl, Math.max(0, Math.ceil((at - nowMs) / 1000)));
}

// Where the status line goes: the user's last message that is neither an effect nor a call
// line; -1 when there is none.
export function statusIndex(thread: readonly ChatMessage[]): number {
  for (let i = thread.length - 1; i >= 0; i--) {
    const message = thread[i];
    if (message.mine && message.type !== "effect" && message.type !== "call") return i;
  }
  return -1;
}

export function statusKey(status: ChatMessage["status"]): string | null {
  switch (status) {
    case "seen":
      return "chat.seen";
    case "sent":
      return "chat.sent";
    case "sending":
      return "chat.sending";
    case "failed":
      return "chat.failed";
    default:
      return null;
  }
}

// A local calendar day, as "YYYY-MM-DD". Every time zone's offset is a whole number of quarter
// hours, so one quarter hour lies within one day: the answer is kept per quarter hour, which
// spares a date object per message of a long history.
const QUARTER = 900;
const days = new Map<number, string>();

export function dayOf(seconds: number): string {
  const quarter = Math.floor(seconds / QUARTER);
  let day = days.get(quarter);
  if (day === undefined) {
    const date = new Date(quarter * QUARTER * 1000);
    const pad = (n: number) => String(n).padStart(2, "0");
    day = `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
    if (days.size > 50_000) days.clear();
    days.set(quarter, day);
  }
  return day;
}

export type ThreadRow =
  | { kind: "day"; key: string; day: string; at: number }
  | { kind: "message"; key: string; message: ChatMessage; index: number };

// One separator before the first message of each day, then the messages in order.
export function threadRows(thread: readonly ChatMessage[]): ThreadRow[] {
  const rows: ThreadRow[] = [];
  let last = "";
  thread.forEach((message, index) => {
    const day = dayOf(message.created_at);
    if (day !== last) {
      rows.push({ kind: "day", key: `day:${day}`, day, at: message.created_at });
      last = day;
    }
    rows.push({ kind: "message", key: message.id, message, index });
  });
  return rows;
}

export interface ListRow {
  key: string;
  last: ChatMessage | null;
  unread: number;
  typing: boolean;
  // A key typed in the search that has no conversation yet.
  fresh: boolean;
}

export interface ListQuery {
  search: string;
  self: string | null;
  nowMs: number;
  nameOf: (key: string) => string;
  previewOf: (message: ChatMessage) => string;
  // The key the search text names (hex or npub), if it names one.
  typedKey: string | null;
}

// The direct conversations with messages (not blocked, not the user), those matching the
// search by name, key prefix or last preview, newest first, at most 60; plus a row for a key
// typed in the search.
export function conversationList(state: ChatState, query: ListQuery): ListRow[] {
  const needle = query.search.trim().toLowerCase();
  const rows: ListRow[] = [];
  for (const [key, thread] of Object.entries(state.threads)) {
    if (isGroupKey(key) || key === query.self || state.blocked[key] || !thread?.length) continue;
    const last = thread[thread.length - 1];
    if (
      needle &&
      !query.nameOf(key).toLowerCase().includes(needle) &&
      !key.startsWith(needle) &&
      !query.previewOf(last).toLowerCase().includes(needle)
    )
      continue;
    rows.push({ key, last, unread: unreadCount(thread), typing: isTyping(state.typing, key, query.nowMs), fresh: false });
  }
  rows.sort((a, b) => (b.last?.created_at ?? 0) - (a.last?.created_at ?? 0));
  const kept = rows.slice(0, LIST_MAX);
  const typed = query.typedKey;
  if (typed && typed !== query.self && !state.blocked[typed] && !kept.some((row) => row.key === typed)) {
    const thread = state.threads[typed];
    const last = thread?.length ? thread[thread.length - 1] : null;
    kept.unshift({
      key: typed,
      last,
      unread: unreadCount(thread),
      typing: isTyping(state.typing, typed, query.nowMs),
      fresh: last === null,
    });
  }
  return kept;
}
