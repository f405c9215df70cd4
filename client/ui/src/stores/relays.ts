// The relay hub's statuses, for the network pill, the header dot and the context panel.
import { computed, signal } from "@preact/signals";
import type { Bridge } from "../bridge";
import type { RelayState } from "../operations";
import { mirror, type Mirror } from "./mirror";

const current = signal<Mirror<RelayState> | null>(null);

export function attachRelays(bridge: Bridge): void {
  current.value?.detach();
  current.value = mirror<RelayState>(bridge, "relays", { relays: [] });
}

export const relayList = computed(() => current.value?.state.value.relays ?? []);
export const openRelays = computed(() => relayList.value.filter((relay) => relay.status === "open").length);
