// The page's start: paint the stored look before anything is drawn, connect the stores, choose
// the language, then draw the root view.
import { render } from "preact";
import { createBridge } from "./bridge";
import { paintAtStart, bootPreferences } from "./look/paint";
import { startLanguage } from "./page_language";
import { detectPlatform } from "./platform";
import { Root } from "./screens/root";
import { attachApp, useApp } from "./stores/app";
import { attachEffects } from "./app/overlays/effects/playback";
import { attachSound } from "./sound/sound";
import { attachChat } from "./stores/chat";
import { attachGroups } from "./stores/groups";
import { useBridge } from "./stores/connection";
import { refreshGhost } from "./stores/ghost";
import { attachLook, lookState, startLook } from "./stores/look";
import { attachStatus } from "./stores/people";
import { attachRelays } from "./stores/relays";
import { trackWidth } from "./stores/ui";

// The script runs in the head, after the host's boot.js: nothing is painted yet.
paintAtStart();

const bridge = createBridge();
window.vestrelBridge = bridge;
useBridge(bridge);
const app = attachApp(bridge);
const look = attachLook(bridge);
attachRelays(bridge);
attachStatus(bridge);
attachChat(bridge);
attachGroups(bridge);
attachSound(bridge);
attachEffects(bridge);

// The page in a browser reports its visibility for the auto-lock; the desktop host watches its
// own window (minimised, in the tray, screen locked) and tells the core itself.
void detectPlatform(bridge).then((platform) => {
  if (platform === "desktop") return;
  document.addEventListener("visibilitychange", () => void useApp.setHidden(document.visibilityState === "hidden"));
});

async function start() {
  // The stored language: from the start-up script, else from the core's look.
  // A core that does not answer soon leaves the choice to the system's languages.
  let stored = bootPreferences().lang ?? null;
  const answered = await Promise.race([look.ready(), new Promise<boolean>((resolve) => setTimeout(resolve, 3000, false))]);
  if (stored === null && answered) stored = lookState.value.lang;
  await startLanguage(bridge, stored);
  if (document.readyState === "loading") {
    await new Promise((resolve) => document.addEventListener("DOMContentLoaded", resolve, { once: true }));
  }
  startLook();
  trackWidth();
  render(<Root />, document.getElementById("app")!);
  // Ready once the first state and the platform are known.
  void Promise.all([app.ready(), refreshGhost(bridge)]).then(() => {
    document.documentElement.dataset.ready = "1";
  });
}

void start();
