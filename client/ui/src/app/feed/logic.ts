// The feed's rules that need no page: what a note's body shows, its media, where the "Tu es à
// jour" line goes, and when the feed's header slides away.
import type { FeedItem } from "../../operations";

const MEDIA = /https?:\/\/[^\s<>"']+?\.(?:jpe?g|png|webp|gif|mp4|webm|mp3|m4a|ogg|opus|weba|aac)(?:\?[^\s<>"']*)?(?=[\s<>"']|$)/gi;

// The addresses given as "url" entries of `imeta` tags.
export function imetaAddresses(tags: readonly string[][]): string[] {
  const found: string[] = [];
  for (const tag of tags) {
    if (tag[0] !== "imeta") continue;
    for (const entry of tag.slice(1)) {
      if (typeof entry === "string" && entry.startsWith("url ")) {
        const address = entry.slice(4).trim();
        if (address) found.push(address);
      }
    }
  }
  return found;
}

// Every media address of the note: those in its text first, then those of its `imeta` tags.
export function mediaAddresses(content: string, tags: readonly string[][]): string[] {
  const inText = content.match(MEDIA) ?? [];
  return [...new Set([...inText, ...imetaAddresses(tags)])];
}

// The text a card shows: media addresses out, blanks before line ends out, trimmed.
export function noteBody(content: string, tags: readonly string[][]): string {
  let text = content.replace(MEDIA, "");
  for (const address of imetaAddresses(tags)) text = text.split(address).join("");
  return text.replace(/[^\S\n]+(?=\n|$)/g, "").trim();
}

// The `ghost` thumbnail when it is a picture the page may show as it is.
export function ghostOf(tags: readonly string[][]): string {
  const value = tags.find((tag) => tag[0] === "ghost")?.[1] ?? "";
  return /^data:image\/(?:webp|jpeg|png|gif);base64,[A-Za-z0-9+/=]+$/.test(value) ? value : "";
}

// In the chronological order, the line goes before the first note written at or before the
// moment the user last left the feed, unless that note is the first; -1 for no line.
export function caughtUpIndex(notes: readonly Pick<FeedItem, "created_at" | "placed_at">[], seenAt: number, sort: string): number {
  if (sort !== "chrono" || !(seenAt > 0)) return -1;
  const index = notes.findIndex((note) => (note.placed_at ?? note.created_at) <= seenAt);
  return index > 0 ? index : -1;
}

export const HEADER_HIDE_AFTER = 120;
export const HEADER_MIN_MOVE = 6;

export interface HeaderScroll {
  hidden: boolean;
  lastY: number;
}

// The header hides when the list goes down past 120 px and shows again on the way up; moves
// under 6 px change nothing. While the tuner or the search is open it stays.
export function headerScroll(before: HeaderScroll, y: number, pinned: boolean): HeaderScroll {
  if (pinned) return { hidden: false, lastY: y };
  const move = y - before.lastY;
  if (Math.abs(move) < HEADER_MIN_MOVE) return before;
  return { hidden: move > 0 && y > HEADER_HIDE_AFTER, lastY: y };
}

// What the actions of a card act on: the reposted note for a repost.
export function actionTarget(item: FeedItem): FeedItem | null {
  if (item.kind !== 6) return item;
  return item.original ?? null;
}
