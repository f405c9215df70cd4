// People as the page shows them: display names, pictures and identicons, who is followed, the
// statuses, and the operations on people. The core keeps the rows of oneself, the followed
// people and the people on screen in `useApp.profiles`; a view that shows someone else asks
// for them through `watch` (batched), and shows a neutral placeholder until the row arrives.
import { computed, signal } from "@preact/signals";
import type { Bridge } from "../bridge";
import type { ProfileRow, StatusRecord, StatusState } from "../operations";
import { appState } from "./app";
import { call } from "./connection";
import { mirror, type Mirror } from "./mirror";

const HEX64 = /^[0-9a-f]{64}$/;
// Shown while the core has not named someone yet.
export const PENDING_NAME = "…";

export function isKey(pubkey: string | null | undefined): pubkey is string {
  return typeof pubkey === "string" && HEX64.test(pubkey);
}

// ---- rows ----

export function profiles(): Record<string, ProfileRow> {
  return appState().profiles ?? {};
}

export function profile(pubkey: string): ProfileRow | undefined {
  const row = profiles()[pubkey];
  if (!row && isKey(pubkey)) watch(pubkey);
  return row;
}

export function displayName(pubkey: string | null | undefined): string {
  if (!isKey(pubkey)) return "anonyme";
  return profile(pubkey)?.displayName ?? PENDING_NAME;
}

export function isBot(pubkey: string): boolean {
  return profile(pubkey)?.bot === true;
}

export const follows = computed(() => appState().follows ?? []);
export const mutes = computed(() => appState().mutes ?? []);

export function isFollowed(pubkey: string): boolean {
  return follows.value.includes(pubkey);
}

// Where the page loads a key's identicon from (the core draws it); "" for a text that is no key.
export function identiconUrl(pubkey: string, size: number): string {
  return isKey(pubkey) ? `/identicon-${pubkey}-${Math.max(8, Math.min(512, Math.round(size)))}.png` : "";
}

// A picture the page may show as it is: an http(s) address or a data URL.
export function showablePicture(picture: string | undefined): string {
  return picture && (picture.startsWith("http") || picture.startsWith("data:")) ? picture : "";
}

// The hue of a person's page cover: the first four hex digits as a number.
export function coverHue(pubkey: string): number {
  return isKey(pubkey) ? parseInt(pubkey.slice(0, 4), 16) % 360 : 0;
}

// ---- people on screen ----

const pending = new Set<string>();
const asked = new Set<string>();
let flushTimer: ReturnType<typeof setTimeout> | undefined;

export function watch(...pubkeys: string[]): void {
  for (const pubkey of pubkeys) {
    if (isKey(pubkey) && !asked.has(pubkey)) pending.add(pubkey);
  }
  if (pending.size === 0 || flushTimer) return;
  flushTimer = setTimeout(() => {
    flushTimer = undefined;
    const batch = [...pending].slice(0, 200);
    batch.forEach((pubkey) => {
      pending.delete(pubkey);
      asked.add(pubkey);
    });
    void call("people.watch", { pubkeys: batch }).catch(() => batch.forEach((pubkey) => asked.delete(pubkey)));
  }, 40);
}

// ---- statuses ----

const statusMirror = signal<Mirror<StatusState> | null>(null);

let offConnect: (() => void) | undefined;

export function attachStatus(bridge: Bridge): void {
  statusMirror.value?.detach();
  statusMirror.value = mirror<StatusState>(bridge, "status", { byPubkey: {} });
  // A core that starts again knows nobody on screen yet.
  offConnect?.();
  offConnect = bridge.onConnect(() => asked.clear());
}

export function statusOf(pubkey: string | null | undefined): StatusRecord | undefined {
  if (!pubkey) return undefined;
  return statusMirror.value?.state.value.byPubkey[pubkey];
}

// ---- operations ----

export const people = {
  follow: (pubkey: string) => call("useApp.follow", { pubkey }),
  unfollow: (pubkey: string) => call("useApp.unfollow", { pubkey }),
  mutePerson: (pubkey: string) => call("useApp.mutePerson", { pubkey }),
  unmutePerson: (pubkey: string) => call("useApp.unmutePerson", { pubkey }),
  updateProfile: (name: string, picture?: string) =>
    call("useApp.updateProfile", picture ? { name, picture } : { name }),
  publishStatus: (mood: string, music: string) => call("status.publish", { mood, music }),
  fetchStatuses: (pubkeys: string[]) => call("status.fetch", { pubkeys }).catch(() => null),
  close: () => call("people.close", {}),
  // The desktop's own file dialog: the chosen path, or null.
  pickPicture: () => call("people.pickPicture", {}),
};
