// Opening a link outside the program. Only web links are opened: "http://" or "https://" in any
// letter case. On the desktop the host hands the link to the default browser (`open_url`); when
// that fails for any reason, and outside the desktop, the page opens it in a new browsing context
// that gets neither an opener nor a referrer.
import type { Bridge } from "./bridge";
import { detectPlatform, type Platform } from "./platform";

export const LINK_WINDOW_FEATURES = "noopener,noreferrer";

export function isWebLink(url: string): boolean {
  return /^https?:\/\//i.test(url);
}

// What opening a link needs, so that it can be given in a test.
export interface LinkOpening {
  platform: () => Promise<Platform>;
  bridge: Pick<Bridge, "call">;
  openWindow: (url: string, target: string, features: string) => unknown;
}

function pageOpening(): LinkOpening {
  const bridge = window.vestrelBridge;
  if (!bridge) throw new Error("bridge unavailable");
  return {
    platform: () => detectPlatform(bridge),
    bridge,
    openWindow: (url, target, features) => window.open(url, target, features),
  };
}

// Opens `url` when it is a web link and says whether it did; the host's refusal or failure is
// not an error for the caller, the link still opens.
export async function openLink(url: string, opening: LinkOpening = pageOpening()): Promise<boolean> {
  if (!isWebLink(url)) return false;
  if ((await opening.platform()) === "desktop") {
    try {
      await opening.bridge.call("open_url", { url });
      return true;
    } catch {
      // Refused ("lien refusé") or no opener could start: the page opens it itself below.
    }
  }
  opening.openWindow(url, "_blank", LINK_WINDOW_FEATURES);
  return true;
}
