// Chooses the page's language at start: the stored choice (the core's `vestrel.lang`, given by
// the start-up script or `look.state`), else the system's preferred languages (from the host on
// the desktop, from the browser on the web), else English.
import type { Bridge } from "./bridge";
import { applyLanguage } from "./i18n";
import { detectPlatform } from "./platform";

// The host names the system's languages on the desktop.
export const SYSTEM_LANGUAGES_OP = "i18n.systemLanguages";

function browserLanguages(): readonly string[] {
  if (Array.isArray(navigator.languages) && navigator.languages.length > 0) return navigator.languages;
  return navigator.language ? [navigator.language] : [];
}

async function systemLanguages(bridge: Bridge): Promise<readonly string[]> {
  if ((await detectPlatform(bridge)) !== "desktop") return browserLanguages();
  try {
    const tags = await bridge.call<string[]>(SYSTEM_LANGUAGES_OP);
    return Array.isArray(tags) ? tags.filter((tag) => typeof tag === "string") : browserLanguages();
  } catch {
    return browserLanguages();
  }
}

export async function startLanguage(bridge: Bridge, stored: string | null): Promise<string> {
  return applyLanguage({
    stored,
    systemLanguages: await systemLanguages(bridge),
    root: document.documentElement,
  });
}
