// Which build the page runs in: "desktop" when the host commands are among the bridge's
// operations, "web" otherwise (the phone build is not made here).
import type { Bridge } from "./bridge";

export type Platform = "desktop" | "android" | "web";

let detected: Promise<Platform> | null = null;

export function detectPlatform(bridge: Bridge): Promise<Platform> {
  if (!detected) {
    detected = bridge
      .call<string[]>("bridge.operations")
      .then((operations): Platform => (operations.includes("ghost_status") ? "desktop" : "web"))
      .catch((): Platform => "web");
  }
  return detected;
}
