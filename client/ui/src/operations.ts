// The operations the page calls, with their arguments and answers. A browser test checks this
// table against `bridge.operations`, so a renamed operation in the core shows up at once.
import type { Bridge, Json } from "./bridge";

export type Phase = "boot" | "onboarding" | "pins" | "lock" | "app";
export type TabId = "feed" | "messages" | "groups" | "moi" | "settings";
export type ThemeChoice = "auto" | "light" | "dark";
export type StyleId = "lueur" | "aero" | "sobre" | "durnove";

export interface AppState {
  phase: Phase;
  pubkey: string | null;
  npub: string;
  mnemonicOnce: string | null;
  backupMnemonicOnce: string | null;
  pinReady: boolean;
  webauthnReady: boolean;
  webauthnOk: boolean;
  error: string | null;
  decoy: boolean;
  migrationFrom: string | null;
  // Moves announced by people the user follows, waiting for the user's answer.
  migrationSuggestions?: { from: string; to: string; at: number }[];
  emergency: Emergency | null;
  tab: TabId;
  // Read when the core gives them: the lock delay in seconds, whether the code last used is
  // shorter than the minimum, and the count of the user's publications.
  lockDelay?: number;
  pinShort?: boolean;
  interactions?: number;
  // The end of the code lock-out (ms since 1970), 0 when none runs.
  lockUntil?: number;
  // People: whom the user follows, the rows of oneself, the followed and the people on screen,
  // and the people hidden in this session.
  follows?: string[];
  profiles?: Record<string, ProfileRow>;
  mutes?: string[];
  // Whether the desktop window is out of sight (in the tray, minimised, behind the locked screen).
  hidden?: boolean;
  // The public feed: its order, at most 60 items, the tuning, search and its hits, the person
  // and the thread on screen, and whether one of the user's publications is under way.
  sort?: "chrono" | "edge";
  notes?: FeedItem[];
  weights?: FeedWeights;
  search?: string;
  hits?: SearchHit[];
  viewingPubkey?: string | null;
  personNotes?: FeedItem[];
  threadId?: string | null;
  threadRoot?: FeedItem | null;
  threadReplies?: FeedItem[];
  threadParent?: { id: string; pubkey: string | null } | null;
  threadFocus?: boolean;
  peers?: number;
  publishing?: boolean;
  mining?: boolean;
  // Seconds: when the user last left the feed ("Tu es à jour").
  seenAt?: number;
}

// The kill switch's readiness: when it was prepared (seconds), the follows it hands over, and
// the delay before the alerts leave after the panic code (0, 21600 or 86400 seconds).
export interface Emergency {
  preparedAt: number;
  follows: number;
  alertDelayS: number;
}

export interface FeedWeights {
  recentBoost: number;
  debateDamp: number;
  mediaBoost: number;
  hidePolitics: boolean;
}

export interface FeedItem {
  id: string;
  pubkey: string;
  kind: number;
  created_at: number;
  // The time it is sorted by: a note dated far ahead sits where it arrived.
  placed_at: number;
  content: string;
  tags: string[][];
  network: boolean;
  score: number;
  trust: number;
  likes: number;
  liked: boolean;
  replies: number;
  zaps: number;
  // Reposts: the reposted note (null while it is not known), the root of a reposted reply, and
  // whether its author took the reposted note back.
  original?: FeedItem | null;
  quoted?: FeedItem | null;
  originalDeleted?: boolean;
}

export type SearchHit =
  | { type: "profile"; pubkey: string; title: string; snippet: string }
  | { type: "note"; id: string; pubkey: string; title: string; snippet: string };

export interface ProfileRow {
  pubkey: string;
  displayName: string;
  name: string;
  about: string;
  picture: string;
  bot: boolean;
  distance: number;
}

export interface StatusRecord {
  mood: string;
  music: string;
  at: number;
  text: string;
}

export interface StatusState {
  byPubkey: Record<string, StatusRecord>;
}

export interface ClosePerson {
  pubkey: string;
  displayName: string;
  firstWord: string;
  picture: string;
  status: string;
  ring: boolean;
}

export interface LookState {
  theme: ThemeChoice;
  style: string;
  accent: string | null;
  lang: string | null;
  // Message and effect sounds (absent from an older core: on).
  sounds?: boolean;
  // The frame's layout: the rail showing icons only, the context panel folded.
  railCompact?: boolean;
  contextCollapsed?: boolean;
  applied: { theme: "light" | "dark"; style: StyleId };
  vars: Record<string, string>;
}

export type RelayStatus = "connecting" | "open" | "closed";

export interface RelayState {
  relays: { url: string; status: RelayStatus }[];
  // The open relays, the length of the working list, the events waiting in the outbox.
  open: number;
  total: number;
  outbox: number;
}

export type DiscreetLang = "fr" | "en";
export type DiscreetStyle = "chat" | "roman";
// A secret phrase known to both sides, or a contact's public key (64 hex or npub): the core
// derives the key it shares with that contact.
export type DiscreetKey = { phrase: string } | { key: string };

export type MessageType = "text" | "effect" | "media" | "call";
export type MessageStatus = "sending" | "sent" | "failed" | "seen";

// One line of a conversation as the chat store keeps it; optional fields may be absent or null.
export interface ChatMessage {
  id: string;
  peer: string;
  from: string;
  mine: boolean;
  created_at: number;
  type: MessageType;
  text?: string | null;
  fx?: string | null;
  ttl?: number | null;
  topic?: string | null;
  status?: MessageStatus | null;
  reacts?: Record<string, string> | null;
  viewed?: boolean | null;
  readAt?: number | null;
  expiresAt?: number | null;
  // Set while the dissolve of a vanishing message plays.
  vanishing?: boolean | null;
}

export type VanishDelay = 0 | 60 | 300;

// A secret discreet mode found in a conversation: the lines its cover text spans (the last one,
// `id`, is where it shows) and, when some of them carry no vanish delay, when they leave (ms).
export interface DiscreetFind {
  id: string;
  ids: string[];
  secret: string;
  from: string;
  mine: boolean;
  hideAt: number | null;
}

export interface ChatState {
  threads: Record<string, ChatMessage[]>;
  typing: Record<string, number>;
  vestrel: Record<string, boolean>;
  vanish: Record<string, VanishDelay>;
  blocked: Record<string, number>;
  cleared: Record<string, number>;
  active: string | null;
  discreet: Record<string, DiscreetFind[]>;
}

// A group as the group store keeps it: the members exclude oneself; the admins are never empty.
export interface GroupRecord {
  key: string;
  gid: string;
  name: string;
  members: string[];
  admins: string[];
  creator: string;
  topics: string[];
  created_at: number;
  name_at: number;
  control_at: number;
}

// A group offered by someone the user does not follow, waiting for an answer.
export interface PendingInvitation {
  gid: string;
  name: string;
  members: string[];
  sender: string;
  at: number;
}

export interface GroupsState {
  groups: Record<string, GroupRecord>;
  pending: Record<string, PendingInvitation>;
}

export interface InviteCode {
  code: string;
  secret: string;
}

type NoArgs = Record<string, never>;
type ChatKey = { key: string };
type Codes = { code: string; panicCode: string };

export interface Operations {
  "bridge.operations": { args: NoArgs; result: string[] };
  "i18n.systemLanguages": { args: NoArgs; result: string[] };
  "useApp.state": { args: NoArgs; result: AppState };
  "useApp.boot": { args: NoArgs; result: Json };
  "useApp.completeOnboarding": { args: { packs: string[] } & Codes; result: Json };
  "useApp.restoreAccount": { args: { phrase: string; backupPhrase: string } & Codes; result: Json };
  "useApp.finishLaunchPins": { args: Codes; result: Json };
  "useApp.unlock": { args: { code: string }; result: Json };
  "useApp.unlockBiometric": { args: NoArgs; result: Json };
  "useApp.setPinPair": { args: Codes; result: Json };
  "useApp.enableWebAuthn": { args: NoArgs; result: Json };
  "useApp.lockIfProtected": { args: NoArgs; result: Json };
  "useApp.revealMnemonic": { args: { code?: string }; result: { main: string; backup: string } };
  "useApp.setLockDelay": { args: { seconds: number }; result: Json };
  "useApp.setTab": { args: { tab: TabId }; result: Json };
  "useApp.setHidden": { args: { hidden: boolean }; result: Json };
  "useApp.refreshEmergency": { args: NoArgs; result: Json };
  "useApp.setDuressAlertDelay": { args: { seconds: number }; result: Json };
  "useApp.previewHandoffFollows": { args: { pubkey: string }; result: string[] | null };
  "useApp.applyHandoffFollows": { args: { keys: string[] }; result: number };
  "useApp.followSuccessor": { args: { from: string }; result: boolean };
  "useApp.dismissSuccessor": { args: { from: string }; result: Json };
  "useApp.follow": { args: { pubkey: string }; result: Json };
  "useApp.unfollow": { args: { pubkey: string }; result: Json };
  "useApp.mutePerson": { args: { pubkey: string }; result: Json };
  "useApp.unmutePerson": { args: { pubkey: string }; result: Json };
  "useApp.updateProfile": { args: { name: string; picture?: string }; result: Json };
  "useApp.reloadFeed": { args: NoArgs; result: Json };
  "useApp.setSort": { args: { mode: "chrono" | "edge" }; result: Json };
  "useApp.setWeights": { args: Partial<FeedWeights>; result: Json };
  "useApp.setSearch": { args: { text: string }; result: Json };
  "useApp.openPerson": { args: { pubkey: string }; result: Json };
  "useApp.closePerson": { args: NoArgs; result: Json };
  "useApp.openThread": { args: { id: string; mode: "read" | "reply"; parent?: string }; result: Json };
  "useApp.closeThread": { args: NoArgs; result: Json };
  "useApp.setThreadParent": { args: { parent?: string }; result: Json };
  "useApp.markFeedSeen": { args: NoArgs; result: Json };
  "useApp.publishNote": { args: { text: string; tags?: string[][] }; result: Json };
  "useApp.replyTo": { args: { text: string }; result: Json };
  "useApp.repost": { args: { id: string; pubkey: string }; result: Json };
  "useApp.react": { args: { id: string; pubkey: string }; result: Json };
  "useApp.deleteNote": { args: { id: string }; result: Json };
  "people.displayName": { args: { pubkey: string }; result: string };
  "people.identicon": { args: { pubkey: string; size: number }; result: string };
  "people.watch": { args: { pubkeys: string[] }; result: Json };
  "people.search": { args: { text: string }; result: string[] };
  "people.close": { args: NoArgs; result: ClosePerson[] };
  "people.packs": { args: NoArgs; result: { id: string; title: string; description: string }[] };
  "people.pickPicture": { args: NoArgs; result: string | null };
  "status.state": { args: NoArgs; result: StatusState };
  "status.publish": { args: { mood: string; music: string }; result: Json };
  "status.fetch": { args: { pubkeys: string[] }; result: Json };
  "look.state": { args: NoArgs; result: LookState };
  "look.setTheme": { args: { theme: ThemeChoice }; result: Json };
  "look.setStyle": { args: { style: StyleId }; result: Json };
  "look.setAccent": { args: { accent: string | null }; result: Json };
  "look.setLang": { args: { lang: string }; result: Json };
  "look.setSounds": { args: { on: boolean }; result: Json };
  "look.setSystemTheme": { args: { light: boolean }; result: Json };
  "look.setLayout": { args: { railCompact?: boolean; contextCollapsed?: boolean }; result: Json };
  "relays.state": { args: NoArgs; result: RelayState };
  "relays.add": { args: { url: string }; result: boolean };
  "relays.remove": { args: { url: string }; result: boolean };
  "discreet.hide": {
    args: { text: string; lang?: DiscreetLang; style?: DiscreetStyle } & DiscreetKey;
    result: { cover: string };
  };
  "discreet.reveal": { args: { text: string } & DiscreetKey; result: { secret: string | null } };
  "discreet.estimate": {
    args: { text: string; lang?: DiscreetLang; style?: DiscreetStyle };
    result: { sentences: number | null; style: DiscreetStyle };
  };
  "useChat.state": { args: NoArgs; result: ChatState };
  "useChat.sendText": { args: ChatKey & { text: string; ttl?: number; topic?: string }; result: string };
  "useChat.sendEffect": { args: ChatKey & { name: string }; result: boolean };
  "useChat.sendDiscreet": { args: ChatKey & { text: string }; result: string };
  "useChat.react": { args: ChatKey & { id: string; emoji: string }; result: Json };
  "useChat.remove": { args: ChatKey & { id: string }; result: Json };
  "useChat.hideMessage": { args: ChatKey & { id: string }; result: Json };
  "useChat.setActive": { args: { key: string | null }; result: Json };
  "useChat.markViewed": { args: ChatKey; result: Json };
  "useChat.typingPulse": { args: ChatKey; result: Json };
  "useChat.clearConversation": { args: ChatKey; result: Json };
  "useChat.tidyConversation": { args: ChatKey; result: number };
  "useChat.block": { args: ChatKey; result: Json };
  "useChat.unblock": { args: ChatKey; result: Json };
  "useChat.setVanish": { args: ChatKey & { ttl: VanishDelay }; result: Json };
  "useChat.setVanishAnimator": { args: { on: boolean }; result: Json };
  "useChat.vanishDone": { args: ChatKey & { ids: string[] }; result: Json };
  "useChat.createGroup": { args: { name: string; pubkeys: string[] }; result: string };
  "useChat.addMember": { args: ChatKey & { pubkey: string }; result: Json };
  "useChat.removeMember": { args: ChatKey & { pubkey: string }; result: Json };
  "useChat.setAdmin": { args: ChatKey & { pubkey: string; on: boolean }; result: Json };
  "useChat.createTopic": { args: ChatKey & { topic: string }; result: Json };
  "useChat.announceRoster": { args: ChatKey; result: Json };
  "useChat.joinViaInvite": { args: { code: string }; result: Json };
  "groups.state": { args: NoArgs; result: GroupsState };
  "groups.acceptPending": { args: { gid: string }; result: boolean };
  "groups.declinePending": { args: { gid: string }; result: Json };
  "groups.createInvite": { args: ChatKey; result: InviteCode | null };
  "groups.listInvites": { args: ChatKey; result: InviteCode[] };
  "groups.revokeInvite": { args: { secret: string }; result: Json };
  "groups.inviteQr": { args: { code: string }; result: string };
  "groups.leave": { args: ChatKey; result: Json };
  ghost_status: { args: NoArgs; result: Json };
}

export type OperationName = keyof Operations;

// Present in every build of the core (the window, headless mode, `vestrel-cli bridge`). A test
// checks every name against the core's `bridge.operations`.
export const CORE_OPERATIONS: readonly OperationName[] = (
  [
    "bridge.operations",
    "i18n.systemLanguages",
    "useApp.state",
    "useApp.boot",
    "useApp.completeOnboarding",
    "useApp.restoreAccount",
    "useApp.finishLaunchPins",
    "useApp.unlock",
    "useApp.unlockBiometric",
    "useApp.setPinPair",
    "useApp.enableWebAuthn",
    "useApp.lockIfProtected",
    "useApp.revealMnemonic",
    "useApp.setLockDelay",
    "useApp.setTab",
    "useApp.setHidden",
    "useApp.refreshEmergency",
    "useApp.setDuressAlertDelay",
    "useApp.previewHandoffFollows",
    "useApp.applyHandoffFollows",
    "useApp.followSuccessor",
    "useApp.dismissSuccessor",
    "useApp.follow",
    "useApp.unfollow",
    "useApp.mutePerson",
    "useApp.unmutePerson",
    "useApp.updateProfile",
    "useApp.reloadFeed",
    "useApp.setSort",
    "useApp.setWeights",
    "useApp.setSearch",
    "useApp.openPerson",
    "useApp.closePerson",
    "useApp.openThread",
    "useApp.closeThread",
    "useApp.setThreadParent",
    "useApp.markFeedSeen",
    "useApp.publishNote",
    "useApp.replyTo",
    "useApp.repost",
    "useApp.react",
    "useApp.deleteNote",
    "people.displayName",
    "people.identicon",
    "people.watch",
    "people.search",
    "people.close",
    "people.packs",
    "status.state",
    "status.publish",
    "status.fetch",
    "look.state",
    "look.setTheme",
    "look.setStyle",
    "look.setAccent",
    "look.setLang",
    "look.setSounds",
    "look.setSystemTheme",
    "look.setLayout",
    "relays.state",
    "relays.add",
    "relays.remove",
    "discreet.hide",
    "discreet.reveal",
    "discreet.estimate",
    "useChat.state",
    "useChat.sendText",
    "useChat.sendEffect",
    "useChat.sendDiscreet",
    "useChat.react",
    "useChat.remove",
    "useChat.hideMessage",
    "useChat.setActive",
    "useChat.markViewed",
    "useChat.typingPulse",
    "useChat.clearConversation",
    "useChat.tidyConversation",
    "useChat.block",
    "useChat.unblock",
    "useChat.setVanish",
    "useChat.setVanishAnimator",
    "useChat.vanishDone",
    "useChat.createGroup",
    "useChat.addMember",
    "useChat.removeMember",
    "useChat.setAdmin",
    "useChat.createTopic",
    "useChat.announceRoster",
    "useChat.joinViaInvite",
    "groups.state",
    "groups.acceptPending",
    "groups.declinePending",
    "groups.createInvite",
    "groups.listInvites",
    "groups.revokeInvite",
    "groups.inviteQr",
    "groups.leave",
  ] satisfies OperationName[]
);
// Added by the desktop window only: their presence is how the page knows it runs there, and
// the page calls them only then. The window's test checks them against its table.
export const DESKTOP_OPERATIONS: readonly string[] = ["ghost_status", "open_url", "people.pickPicture"];


export function callOp<K extends OperationName>(
  bridge: Bridge,
  op: K,
  args: Operations[K]["args"],
): Promise<Operations[K]["result"]> {
  return bridge.call<Operations[K]["result"]>(op, args as Record<string, Json>);
}
