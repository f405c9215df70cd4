// The pure rules of the groups tab: rosters and member counts, the group list, the people one
// may pick, the member cap, topics, and invitation codes as the page reads them.
import type { ChatMessage, ChatState, GroupRecord, PendingInvitation } from "../../operations";
import { isTyping, LIST_MAX, unreadCount } from "../messages/logic";

// A group holds at most 64 people: the user and 63 others.
export const MAX_OTHER_MEMBERS = 63;
export const MIN_NEW_MEMBERS = 2;
export const NAME_MAX = 80;
export const TOPIC_MAX = 40;
export const NEW_GROUP_CANDIDATES = 80;
export const ADD_MEMBER_CANDIDATES = 40;
export const INVITE_PREFIX = "VST1-";

const HEX64 = /^[0-9a-f]{64}$/;

// Oneself, then the members, the admins and the creator: valid keys, each once.
export function roster(group: GroupRecord, self: string | null): string[] {
  const out: string[] = [];
  for (const key of [self ?? "", ...group.members, ...group.admins, group.creator]) {
    const lower = (key ?? "").toLowerCase();
    if (HEX64.test(lower) && !out.includes(lower)) out.push(lower);
  }
  return out;
}

export function isAdmin(group: GroupRecord, pubkey: string | null): boolean {
  return !!pubkey && group.admins.includes(pubkey);
}

export function groupTitle(group: GroupRecord | undefined, untitled: string): string {
  const name = group?.name?.trim();
  return name && name !== "?" ? name : untitled;
}

export interface GroupRow {
  key: string;
  group: GroupRecord;
  last: ChatMessage | null;
  unread: number;
  typing: boolean;
  // The time the list sorts by: the last message's, else the group's creation.
  at: number;
}

export interface GroupQuery {
  search: string;
  nowMs: number;
  // The last message as the row shows it (with its author).
  previewOf: (message: ChatMessage) => string;
}

// The groups (never direct conversations), matching the search against the name and the last
// message, newest first, at most 60.
export function groupList(groups: Record<string, GroupRecord>, chat: Pick<ChatState, "threads" | "typing">, query: GroupQuery): GroupRow[] {
  const needle = query.search.trim().toLocaleLowerCase();
  const rows: GroupRow[] = [];
  for (const [key, group] of Object.entries(groups)) {
    if (!key.startsWith("g:")) continue;
    const thread = chat.threads[key];
    const last = thread?.length ? thread[thread.length - 1] : null;
    if (needle && !group.name.toLocaleLowerCase().includes(needle) && !(last && query.previewOf(last).toLocaleLowerCase().includes(needle)))
      continue;
    rows.push({
      key,
      group,
      last,
      unread: unreadCount(thread),
      typing: isTyping(chat.typing, key, query.nowMs),
      at: last ? last.created_at : group.created_at,
    });
  }
  rows.sort((a, b) => b.at - a.at || a.key.localeCompare(b.key));
  return rows.slice(0, LIST_MAX);
}

// Pending invitations, newest first.
export function pendingList(pending: Record<string, PendingInvitation>): PendingInvitation[] {
  return Object.values(pending).sort((a, b) => b.at - a.at);
}

export interface CandidateQuery {
  self: string | null;
  // Followed people, then everyone with a direct conversation.
  follows: readonly string[];
  threads: Record<string, unknown>;
  // Already in the group (or already picked elsewhere): not offered.
  exclude: readonly string[];
  search: string;
  // The key the search names (hex or npub), put first.
  typedKey: string | null;
  nameOf: (pubkey: string) => string;
  limit: number;
}

// The people one may pick: follows and direct conversations, oneself and the excluded left
// out, filtered by name or key prefix; a pasted key first.
export function candidates(query: CandidateQuery): string[] {
  const needle = query.search.trim().toLocaleLowerCase();
  const seen = new Set<string>([...(query.self ? [query.self] : []), ...query.exclude]);
  const out: string[] = [];
  if (query.typedKey && !seen.has(query.typedKey)) {
    out.push(query.typedKey);
    seen.add(query.typedKey);
  }
  const pool = [...query.follows, ...Object.keys(query.threads).filter((key) => HEX64.test(key))];
  for (const key of pool) {
    if (out.length >= query.limit) break;
    if (!HEX64.test(key) || seen.has(key)) continue;
    seen.add(key);
    if (query.typedKey) continue;
    if (needle && !query.nameOf(key).toLocaleLowerCase().includes(needle) && !key.startsWith(needle)) continue;
    out.push(key);
  }
  return out.slice(0, query.limit);
}

// What stops "Créer": a name, at least two people, at most 63.
export type CreateCheck = "ok" | "name" | "few" | "many";

export function createCheck(name: string, picked: number): CreateCheck {
  if (!name.trim()) return "name";
  if (picked < MIN_NEW_MEMBERS) return "few";
  if (picked > MAX_OTHER_MEMBERS) return "many";
  return "ok";
}

// Whether one more person fits in a group that has `others` other members.
export function roomForOneMore(others: number): boolean {
  return others < MAX_OTHER_MEMBERS;
}

// Inside a topic, texts of other topics are hidden; everything that is not a text stays.
export function inTopic(thread: readonly ChatMessage[], topic: string | null): readonly ChatMessage[] {
  if (!topic) return thread;
  return thread.filter((message) => message.type !== "text" || message.topic === topic);
}

// A topic name as it is kept: trimmed, cut to 40 characters; null when empty or already there.
export function newTopic(text: string, topics: readonly string[]): string | null {
  const name = [...text.trim()].slice(0, TOPIC_MAX).join("").trim();
  return name && !topics.includes(name) ? name : null;
}

// How a live invitation is listed: the prefix and the last six characters of its secret.
export function inviteLabel(secret: string): string {
  return `${INVITE_PREFIX}…${secret.slice(-6)}`;
}

export interface ParsedInvite {
  creator: string;
  gid: string;
  name: string;
  secret: string;
}

function base64UrlText(text: string): string | null {
  if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) return null;
  const padded = text.replace(/-/g, "+").replace(/_/g, "/") + "=".repeat((4 - (text.length % 4)) % 4);
  try {
    const binary = atob(padded);
    const bytes = Uint8Array.from(binary, (char) => char.charCodeAt(0));
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

// The fields of an invitation code for the join preview, or null for any text that is not one:
// "VST1-", then URL-safe Base64 of {"v":1,"c","gid","n","s"} with `c`, `gid` and `s` not empty.
export function parseInvite(text: string): ParsedInvite | null {
  const trimmed = text.trim();
  if (!trimmed.startsWith(INVITE_PREFIX) || trimmed.length > 4096) return null;
  const json = base64UrlText(trimmed.slice(INVITE_PREFIX.length));
  if (json === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(json);
  } catch {
    return null;
  }
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  const fields = value as Record<string, unknown>;
  const text_ = (name: string) => (typeof fields[name] === "string" ? (fields[name] as string) : null);
  const creator = text_("c");
  const gid = text_("gid");
  const secret = text_("s");
  const name = text_("n");
  if (fields.v !== 1 || !creator || !gid || !secret || name === null) return null;
  return { creator, gid, name, secret };
}
