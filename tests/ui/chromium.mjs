// Headless Chromium for the page tests: nothing may leave the machine (no background traffic,
// every name but 127.0.0.1 unresolvable). Playwright gives every launch a fresh temporary
// profile, and every test page its own context.
import { chromium } from "playwright-core";

export const chromiumArgs = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
];

export function launchChromium() {
  return chromium.launch({
    executablePath: process.env.VESTREL_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: chromiumArgs,
  });
}
