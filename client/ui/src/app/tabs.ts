import type { IconName } from "../kit/icons";
import type { TabId } from "../operations";
import { directUnread, groupUnread } from "../stores/chat";

export interface TabInfo {
  id: TabId;
  label: string;
  title: string;
  icon: IconName;
}

export const TAB_INFO: readonly TabInfo[] = [
  { id: "feed", label: "tab.feed", title: "tab.feed.title", icon: "feed" },
  { id: "messages", label: "tab.messages", title: "tab.messages.title", icon: "messages" },
  { id: "groups", label: "tab.groups", title: "tab.groups.title", icon: "groups" },
  { id: "moi", label: "tab.me", title: "tab.me.title", icon: "moi" },
  { id: "settings", label: "tab.settings", title: "tab.settings.title", icon: "settings" },
];

export function tabInfo(id: TabId): TabInfo {
  return TAB_INFO.find((tab) => tab.id === id) ?? TAB_INFO[0];
}

// Unread counts per tab: received, unviewed messages that are not effects, direct conversations
// for "messages" and groups for "groups"; the other tabs carry none.
export function tabBadge(id: TabId): number {
  if (id === "messages") return directUnread.value;
  if (id === "groups") return groupUnread.value;
  return 0;
}
