// Discreet mode in a conversation: whether it is on (per conversation, in memory only), and how
// the core's finds replace the lines they span: each find shows on its last line, the others
// are left out.
import { signal } from "@preact/signals";
import type { ChatMessage, DiscreetFind } from "../../operations";
import { vanishAt } from "./logic";

// What the discreet field takes.
export const DISCREET_MAX = 280;

const on = signal<ReadonlySet<string>>(new Set());

export function discreetOn(key: string): boolean {
  return on.value.has(key);
}

export function toggleDiscreet(key: string): void {
  const next = new Set(on.value);
  if (!next.delete(key)) next.add(key);
  on.value = next;
}

// The characters a discreet field counts (code points, as the core does).
export function discreetLength(text: string): number {
  return [...text].length;
}

export interface DiscreetView {
  // Lines of a find other than its last.
  spanned: ReadonlySet<string>;
  // A find by its last line.
  byLast: ReadonlyMap<string, DiscreetFind>;
}

const NONE: DiscreetView = { spanned: new Set(), byLast: new Map() };

export function discreetView(finds: readonly DiscreetFind[] | undefined): DiscreetView {
  if (!finds?.length) return NONE;
  const spanned = new Set<string>();
  const byLast = new Map<string, DiscreetFind>();
  for (const find of finds) {
    byLast.set(find.id, find);
    for (const id of find.ids) if (id !== find.id) spanned.add(id);
  }
  return { spanned, byLast };
}

// The conversation as shown: the lines a find spans, except its last, are left out.
export function shownThread(thread: readonly ChatMessage[], view: DiscreetView): readonly ChatMessage[] {
  return view.spanned.size ? thread.filter((message) => !view.spanned.has(message.id)) : thread;
}

// Seconds left while a find counts down: its line's vanishing clock once it runs, else the
// moment its undelayed lines leave; null while nothing counts down.
export function discreetSeconds(message: ChatMessage, find: DiscreetFind, nowMs: number): number | null {
  const at = vanishAt(message) ?? find.hideAt;
  if (at === null || at === undefined) return null;
  return Math.max(0, Math.ceil((at - nowMs) / 1000));
}
