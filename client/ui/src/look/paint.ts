// The start-up paint: before anything is drawn, the theme, style and cached accent variables
// that the host's `boot.js` handed over (as `window.vestrelBoot`, the stored preferences as
// they are) are set on the document root. Any error leaves the page's defaults: dark, lueur.
import { varsRule } from "./accent";
import { writeRootRule } from "./root_rule";
import { writeColourTriplets } from "./triplets";

export interface BootPreferences {
  theme?: string | null;
  style?: string | null;
  lang?: string | null;
  // The variables the core applied last, for that style and theme (a cache without a theme
  // was made for the dark one).
  boot?: { style?: string; theme?: string; vars?: Record<string, string> } | null;
}

declare global {
  interface Window {
    vestrelBoot?: BootPreferences;
  }
}

export function systemPrefersLight(): boolean {
  try {
    return window.matchMedia("(prefers-color-scheme: light)").matches;
  } catch {
    return false;
  }
}

export function bootPreferences(): BootPreferences {
  const given = typeof window !== "undefined" ? window.vestrelBoot : undefined;
  return given && typeof given === "object" ? given : {};
}

export function paintAtStart(prefs?: BootPreferences, prefersLight = systemPrefersLight()): void {
  try {
    const root = document.documentElement;
    if (!prefs) {
      // A start-up script that painted the root itself and left no preferences is left alone.
      if (window.vestrelBoot === undefined && (root.dataset.theme !== "dark" || root.dataset.style !== "lueur")) return;
      prefs = bootPreferences();
    }
    const theme = prefs.theme === "light" || (prefs.theme !== "dark" && prefersLight) ? "light" : "dark";
    root.dataset.theme = theme;
    // Copied as it is: the look applied later shows an unknown style as lueur.
    const style = typeof prefs.style === "string" && prefs.style ? prefs.style : "lueur";
    root.dataset.style = style;
    const cached = prefs.boot;
    const cachedTheme = cached?.theme === "light" ? "light" : "dark";
    if (cached && cached.style === style && cachedTheme === theme && cached.vars && typeof cached.vars === "object") {
      writeRootRule("vestrel-accent-boot", varsRule(cached.vars));
    }
    writeColourTriplets();
  } catch {
    // The page's own defaults stay.
  }
}
