// Ghost-mode status as the page shows it.
import type { Bridge } from "./bridge";
import { detectPlatform, type Platform } from "./platform";

export interface GhostStatus {
  enabled: boolean;
  active: boolean;
  state: "off" | "starting" | "ready" | "error";
  progress: number;
  error: string | null;
}

export type GhostPhase = "off" | "restart" | "starting" | "ready" | "error";

export interface GhostView {
  platform: Platform;
  enabled: boolean;
  active: boolean;
  phase: GhostPhase;
  progress: number;
  error?: string;
}

export function ghostPhase(status: GhostStatus): GhostPhase {
  if (status.enabled !== status.active) return "restart";
  return status.active ? status.state : "off";
}

export async function ghostView(bridge: Bridge): Promise<GhostView> {
  const platform = await detectPlatform(bridge);
  if (platform !== "desktop") {
    return { platform, enabled: false, active: false, phase: "off", progress: 0 };
  }
  const status = await bridge.call<GhostStatus>("ghost_status");
  const view: GhostView = {
    platform,
    enabled: status.enabled,
    active: status.active,
    phase: ghostPhase(status),
    progress: status.progress,
  };
  if (status.error !== null) view.error = status.error;
  return view;
}
