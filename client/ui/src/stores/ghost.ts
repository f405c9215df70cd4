// Whether ghost mode runs (desktop only: the host command answers it).
import { signal } from "@preact/signals";
import type { Bridge } from "../bridge";
import { ghostView } from "../ghost";

export const ghostOn = signal(false);
// Which build the page runs in, once the bridge said it.
export const platform = signal<"desktop" | "android" | "web" | null>(null);

export async function refreshGhost(bridge: Bridge): Promise<void> {
  try {
    const view = await ghostView(bridge);
    platform.value = view.platform;
    ghostOn.value = view.active;
    // Named on the document for tools and tests that look at the window from outside.
    document.documentElement.dataset.platform = view.platform;
    document.documentElement.dataset.ghost = view.phase;
  } catch {
    ghostOn.value = false;
  }
}
