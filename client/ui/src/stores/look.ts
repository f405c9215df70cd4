// The look (`look` in the core): the stored choices, and the look applied to the document:
// theme, style, accent variables, the window's theme colour, and the theme listeners.
import { computed, effect, signal } from "@preact/signals";
import type { Bridge } from "../bridge";
import { lookVars, varsRule } from "../look/accent";
import { bootPreferences, systemPrefersLight } from "../look/paint";
import { writeRootRule } from "../look/root_rule";
import { writeColourTriplets } from "../look/triplets";
import { isAccent, isStyle, styleInfo } from "../look/styles";
import type { LookState, StyleId, ThemeChoice } from "../operations";
import { call } from "./connection";
import { mirror, type Mirror } from "./mirror";

function initialLook(): LookState {
  const boot = bootPreferences();
  const theme: ThemeChoice = boot.theme === "light" || boot.theme === "dark" ? boot.theme : "auto";
  const style = typeof boot.style === "string" ? boot.style : "lueur";
  return {
    theme,
    style,
    accent: null,
    lang: typeof boot.lang === "string" ? boot.lang : null,
    sounds: true,
    applied: { theme: "dark", style: "lueur" },
    vars: {},
  };
}

const current = signal<Mirror<LookState> | null>(null);
const beforeCore = signal<LookState>(initialLook());
// The system's colour scheme, followed while the theme is automatic.
export const systemLight = signal(typeof window !== "undefined" ? systemPrefersLight() : false);

export function attachLook(bridge: Bridge): Mirror<LookState> {
  current.value?.detach();
  current.value = mirror<LookState>(bridge, "look", initialLook());
  return current.value;
}

export const lookState = computed(() => (current.value?.state ?? beforeCore).value);

export interface AppliedLook {
  theme: "light" | "dark";
  style: StyleId;
  accent: string | null;
  vars: Record<string, string>;
}

export function resolveLook(state: LookState, prefersLight: boolean): AppliedLook {
  const theme = state.theme === "light" || state.theme === "dark" ? state.theme : prefersLight ? "light" : "dark";
  const style: StyleId = isStyle(state.style) ? state.style : "lueur";
  const accent = isAccent(state.accent) ? state.accent : null;
  // The core's variables when it applied the same look; computed here the same way otherwise
  // (an empty set is what durnove without an accent computes anyway).
  const coreAgrees =
    state.applied?.theme === theme && state.applied?.style === style && Object.keys(state.vars ?? {}).length > 0;
  const vars = coreAgrees ? state.vars : lookVars(style, theme, accent);
  return { theme, style, accent, vars };
}

export const appliedLook = computed(() => resolveLook(lookState.value, systemLight.value));

type ThemeListener = (theme: "light" | "dark") => void;
const listeners = new Set<ThemeListener>();

export function onTheme(listener: ThemeListener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

let switchEnd = 0;

// Colours change without their transitions: half-faded text on the new background would be
// unreadable for a moment, and a new look should appear in one step.
function holdTransitions(root: HTMLElement) {
  root.dataset.lookSwitch = "";
  cancelAnimationFrame(switchEnd);
  switchEnd = requestAnimationFrame(() => {
    switchEnd = requestAnimationFrame(() => delete root.dataset.lookSwitch);
  });
}

function writeLook(look: AppliedLook) {
  const root = document.documentElement;
  holdTransitions(root);
  root.dataset.theme = look.theme;
  root.dataset.style = look.style;
  writeRootRule("vestrel-accent", varsRule(look.vars));
  // The start-up cache has done its work once the live variables are in place.
  document.getElementById("vestrel-accent-boot")?.remove();
  writeColourTriplets();
  const colour = document.querySelector('meta[name="theme-color"]');
  colour?.setAttribute("content", styleInfo(look.style).background[look.theme]);
  listeners.forEach((listener) => listener(look.theme));
}

// Applies the look now and on every change, and follows the system's scheme.
// The core is told the system's scheme whenever it loads the look and whenever the scheme
// changes: it applies the automatic theme and caches the start-up paint with it.
export function startLook(): () => void {
  const query = window.matchMedia?.("(prefers-color-scheme: light)");
  const follow = (event: MediaQueryListEvent) => (systemLight.value = event.matches);
  query?.addEventListener?.("change", follow);
  const stop = effect(() => {
    if (current.value && !current.value.loaded.value) return;
    writeLook(appliedLook.value);
  });
  const stopTelling = tellSystemTheme();
  return () => {
    stop();
    stopTelling();
    query?.removeEventListener?.("change", follow);
  };
}

export function tellSystemTheme(): () => void {
  let told: boolean | null = null;
  return effect(() => {
    if (!current.value?.loaded.value) return;
    const light = systemLight.value;
    if (light === told) return;
    told = light;
    void call("look.setSystemTheme", { light }).catch(() => undefined);
  });
}

// A choice shows at once; the core's variables of the former look no longer apply to it.
function patchLocal(fields: Partial<LookState>) {
  const target = current.value?.state ?? beforeCore;
  target.value = { ...target.value, ...fields, vars: {} };
}

export const look = {
  setTheme: (theme: ThemeChoice) => {
    patchLocal({ theme });
    return call("look.setTheme", { theme });
  },
  setStyle: (style: StyleId) => {
    patchLocal({ style });
    return call("look.setStyle", { style });
  },
  setAccent: (accent: string | null) => {
    patchLocal({ accent });
    return call("look.setAccent", { accent });
  },
  setLang: (lang: string) => call("look.setLang", { lang }),
  setLayout: (layout: { railCompact?: boolean; contextCollapsed?: boolean }) => {
    const target = current.value?.state ?? beforeCore;
    target.value = { ...target.value, ...layout };
    return call("look.setLayout", layout);
  },
  setSounds: (on: boolean) => {
    const target = current.value?.state ?? beforeCore;
    target.value = { ...target.value, sounds: on };
    return call("look.setSounds", { on });
  },
};
