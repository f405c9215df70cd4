// The feed's operations of `useApp`, and what the feed's views open above the frame.
import { signal } from "@preact/signals";
import type { FeedWeights } from "../../operations";
import { call } from "../../stores/connection";
import { noteComposer, openThread } from "../../stores/ui";

const quiet = (work: Promise<unknown>) => void work.catch(() => null);

export const feedCalls = {
  reload: () => quiet(call("useApp.reloadFeed", {})),
  setSort: (mode: "chrono" | "edge") => quiet(call("useApp.setSort", { mode })),
  setWeights: (weights: Partial<FeedWeights>) => quiet(call("useApp.setWeights", weights)),
  setSearch: (text: string) => quiet(call("useApp.setSearch", { text })),
  openPerson: (pubkey: string) => quiet(call("useApp.openPerson", { pubkey })),
  closePerson: () => quiet(call("useApp.closePerson", {})),
  openThread: (id: string, mode: "read" | "reply") => quiet(call("useApp.openThread", { id, mode })),
  closeThread: () => quiet(call("useApp.closeThread", {})),
  setThreadParent: (parent?: string) => quiet(call("useApp.setThreadParent", parent ? { parent } : {})),
  markSeen: () => quiet(call("useApp.markFeedSeen", {})),
  // The core shows the outcome as a toast; these answer whether it worked.
  publishNote: (text: string) => call("useApp.publishNote", { text }).then(() => true, () => false),
  replyTo: (text: string) => call("useApp.replyTo", { text }).then(() => true, () => false),
  repost: (id: string, pubkey: string) => quiet(call("useApp.repost", { id, pubkey })),
  react: (id: string, pubkey: string) => quiet(call("useApp.react", { id, pubkey })),
  deleteNote: (id: string) => quiet(call("useApp.deleteNote", { id })),
};

// How the thread on screen was opened: to read, or with the reply field ready.
export const threadMode = signal<"read" | "reply">("read");

export function showThread(id: string, mode: "read" | "reply") {
  threadMode.value = mode;
  openThread.value = id;
}

export function showComposer() {
  noteComposer.value = true;
}
