// The group store as the page sees it: the groups and the pending invitations, kept current by
// the core's patches, with the group operations of `useChat` and `groups`. The join requests the
// user sent in this window are remembered here until their group shows up.
import { computed, signal } from "@preact/signals";
import type { Bridge } from "../bridge";
import type { GroupsState } from "../operations";
import { call } from "./connection";
import { mirror, type Mirror } from "./mirror";

export const GROUPS_INITIAL: GroupsState = { groups: {}, pending: {} };

const current = signal<Mirror<GroupsState> | null>(null);
const fallback = signal<GroupsState>(GROUPS_INITIAL);

export function attachGroups(bridge: Bridge): Mirror<GroupsState> {
  current.value?.detach();
  current.value = mirror<GroupsState>(bridge, "groups", GROUPS_INITIAL);
  return current.value;
}

export function groupsState(): GroupsState {
  return (current.value?.state ?? fallback).value;
}

export const groupsLoaded = computed(() => current.value?.loaded.value ?? false);

// A join request on its way: the group's id and name, from the code, and when it left.
export interface JoinRequest {
  gid: string;
  name: string;
  at: number;
}

export const joinRequests = signal<readonly JoinRequest[]>([]);

export function noteJoinRequest(request: JoinRequest) {
  joinRequests.value = [request, ...joinRequests.value.filter((known) => known.gid !== request.gid)];
}

export function forgetJoinRequest(gid: string) {
  joinRequests.value = joinRequests.value.filter((known) => known.gid !== gid);
}

export const groups = {
  createGroup: (name: string, pubkeys: string[]) => call("useChat.createGroup", { name, pubkeys }),
  addMember: (key: string, pubkey: string) => call("useChat.addMember", { key, pubkey }),
  removeMember: (key: string, pubkey: string) => call("useChat.removeMember", { key, pubkey }),
  setAdmin: (key: string, pubkey: string, on: boolean) => call("useChat.setAdmin", { key, pubkey, on }),
  createTopic: (key: string, topic: string) => call("useChat.createTopic", { key, topic }),
  announceRoster: (key: string) => call("useChat.announceRoster", { key }),
  joinViaInvite: (code: string) => call("useChat.joinViaInvite", { code }),
  acceptPending: (gid: string) => call("groups.acceptPending", { gid }),
  declinePending: (gid: string) => call("groups.declinePending", { gid }),
  createInvite: (key: string) => call("groups.createInvite", { key }),
  listInvites: (key: string) => call("groups.listInvites", { key }),
  revokeInvite: (secret: string) => call("groups.revokeInvite", { secret }),
  inviteQr: (code: string) => call("groups.inviteQr", { code }),
  leave: (key: string) => call("groups.leave", { key }),
};
