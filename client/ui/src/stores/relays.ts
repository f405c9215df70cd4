// The relay hub's statuses, for the network pill, the header dot, the context panel and the
// network page; adding and removing a relay of the working list.
import { computed, signal } from "@preact/signals";
import type { Bridge } from "../bridge";
import type { RelayState } from "../operations";
import { call } from "./connection";
import { mirror, type Mirror } from "./mirror";

export const RELAYS_INITIAL: RelayState = { relays: [], open: 0, total: 0, outbox: 0 };

const current = signal<Mirror<RelayState> | null>(null);

export function attachRelays(bridge: Bridge): void {
  current.value?.detach();
  current.value = mirror<RelayState>(bridge, "relays", RELAYS_INITIAL);
}

export const relayState = computed(() => current.value?.state.value ?? RELAYS_INITIAL);
export const relayList = computed(() => relayState.value.relays);
export const openRelays = computed(() => relayList.value.filter((relay) => relay.status === "open").length);
export const outboxCount = computed(() => relayState.value.outbox);

export const relays = {
  add: (url: string) => call("relays.add", { url }),
  remove: (url: string) => call("relays.remove", { url }),
};

// An address as the network page lists it: without its "wss://".
export function relayLabel(url: string): string {
  return url.replace(/^wss:\/\//i, "").replace(/\/$/, "");
}
