// How a person is named in the conversation views: the display name from their profile, or,
// until the profile is known, the short form of the npub.
import { profile } from "../../stores/people";
import { npubFromHex } from "./keys";

const cache = new Map<string, string>();

export function shortNpub(pubkey: string): string {
  let npub = cache.get(pubkey);
  if (!npub) {
    npub = /^[0-9a-f]{64}$/.test(pubkey) ? npubFromHex(pubkey) : pubkey;
    cache.set(pubkey, npub);
  }
  return npub.length > 20 ? `${npub.slice(0, 9)}…${npub.slice(-4)}` : npub;
}

export function personName(pubkey: string): string {
  return profile(pubkey)?.displayName || shortNpub(pubkey);
}
