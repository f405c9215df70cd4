// Page-side state of the frame: the window width, the open settings category, the layout
// preferences, the toast, and what the views of other areas open above the frame.
import { computed, signal } from "@preact/signals";
import type { TabId } from "../operations";
import { useApp } from "./app";
import { look, lookState } from "./look";

export const NARROW_MAX = 700;
export const SPLIT_SETTINGS_MIN = 1000;

function contentWidth(): number {
  return typeof document !== "undefined" ? document.documentElement.clientWidth || window.innerWidth : 1280;
}

export const width = signal(contentWidth());
export const narrow = computed(() => width.value <= NARROW_MAX);
export const splitSettings = computed(() => width.value >= SPLIT_SETTINGS_MIN);

// Layout preferences, kept by the core in the preferences store and written on every change.
export const railCompact = computed(() => lookState.value.railCompact === true);
export const contextCollapsed = computed(() => lookState.value.contextCollapsed === true);

function setLayout(layout: { railCompact?: boolean; contextCollapsed?: boolean }) {
  try {
    void look.setLayout(layout).catch(() => undefined);
  } catch {
    // No core yet: the fold shows for this window only.
  }
}

export function setRailCompact(on: boolean) {
  setLayout({ railCompact: on });
}

export function setContextCollapsed(on: boolean) {
  setLayout({ contextCollapsed: on });
}

export function trackWidth(): () => void {
  const update = () => {
    const was = width.value;
    width.value = contentWidth();
    // A window narrowed under the rail's breakpoint finds the rail unfolded when widened again.
    if (width.value <= NARROW_MAX && (was > NARROW_MAX || railCompact.value)) setRailCompact(false);
  };
  update();
  window.addEventListener("resize", update);
  return () => window.removeEventListener("resize", update);
}

// The settings category shown (none: the list, or "look" beside it in a wide window).
export const settingsCategory = signal<string | null>(null);

export function openCategory(id: string | null) {
  settingsCategory.value = id;
  if (id) void useApp.setTab("settings");
}

// What other areas open above the frame; each closes through the back action.
export const openPerson = signal<string | null>(null);
// What cannot reach the signal (a link in a text, a notification, a test) opens a person's page
// with this event on the window, its detail the key.
export const OPEN_PERSON_EVENT = "vestrel:open-person";
if (typeof window !== "undefined") {
  window.addEventListener(OPEN_PERSON_EVENT, (event) => {
    const detail = (event as CustomEvent<unknown>).detail;
    if (typeof detail === "string" && /^[0-9a-f]{64}$/.test(detail)) openPerson.value = detail;
  });
}
export const openThread = signal<string | null>(null);
export const profileEditor = signal(false);
export const noteComposer = signal(false);
export const photoComposer = signal(false);
export const dmPeer = signal<string | null>(null);

export type ToastKind = "ok" | "error";
export const TOAST_MS = 2600;
export const toast = signal<{ text: string; kind: ToastKind; id: number } | null>(null);
let toastTimer: ReturnType<typeof setTimeout> | undefined;
let toastId = 0;

export function showToast(text: string, kind: ToastKind = "ok") {
  clearTimeout(toastTimer);
  const id = ++toastId;
  toast.value = { text, kind, id };
  toastTimer = setTimeout(() => {
    if (toast.value?.id === id) toast.value = null;
  }, TOAST_MS);
}

export const TABS: readonly TabId[] = ["feed", "messages", "groups", "moi", "settings"];
