// Whether ghost mode runs (desktop only: the host command answers it).
import { signal } from "@preact/signals";
import type { Bridge } from "../bridge";
import { ghostView } from "../ghost";

export const ghostOn = signal(false);

export async function refreshGhost(bridge: Bridge): Promise<void> {
  try {
    const view = await ghostView(bridge);
    ghostOn.value = view.active;
  } catch {
    ghostOn.value = false;
  }
}
