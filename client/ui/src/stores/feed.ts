// The feed's operations of `useApp`. The core answers with state pushes and, for the user's
// publications, with a toast; the publishing calls also answer whether they worked.
import type { FeedWeights } from "../operations";
import { call } from "./connection";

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
  publishNote: (text: string) => call("useApp.publishNote", { text }).then(() => true, () => false),
  replyTo: (text: string) => call("useApp.replyTo", { text }).then(() => true, () => false),
  repost: (id: string, pubkey: string) => quiet(call("useApp.repost", { id, pubkey })),
  react: (id: string, pubkey: string) => quiet(call("useApp.react", { id, pubkey })),
  deleteNote: (id: string) => quiet(call("useApp.deleteNote", { id })),
};
