// Keyboard and gesture hooks of the frame: Escape runs back, pointer and touch swipes move
// between tabs or back, and the window never zooms.
import { appState, useApp } from "../stores/app";
import { narrow, TABS } from "../stores/ui";
import { isTextField } from "./back";
import { anythingOpen, back, backPossible } from "./frame_back";

export const SWIPE_MIN = 72;
export const EDGE = 28;

function nextTab(step: 1 | -1): boolean {
  const at = TABS.indexOf(appState().tab);
  const to = at + step;
  if (at < 0 || to < 0 || to >= TABS.length) return false;
  void useApp.setTab(TABS[to]);
  return true;
}

function onEscape(event: KeyboardEvent) {
  if (event.key !== "Escape" || event.defaultPrevented || isTextField(event.target)) return;
  if (back()) event.preventDefault();
}

const POINTER_IGNORED = "input, textarea, select, button, a, [contenteditable], .msg-actions, .call-screen";
const TOUCH_IGNORED = "input, textarea, select, [contenteditable], [data-noswipe], .media-viewer, .call-screen";

function scrollsSideways(element: Element | null): boolean {
  for (let node = element; node && node !== document.body; node = node.parentElement) {
    const style = getComputedStyle(node);
    if ((style.overflowX === "auto" || style.overflowX === "scroll") && node.scrollWidth > node.clientWidth) return true;
  }
  return false;
}

function pointerSwipes(main: () => HTMLElement | null) {
  let start: { x: number; y: number } | null = null;
  const down = (event: PointerEvent) => {
    if (narrow.value || event.pointerType === "touch" || event.button !== 0) return;
    const target = event.target as Element;
    if (!main()?.contains(target) || target.closest(POINTER_IGNORED)) return;
    start = { x: event.clientX, y: event.clientY };
  };
  const move = (event: PointerEvent) => {
    if (start && Math.abs(event.clientY - start.y) > Math.abs(event.clientX - start.x) + 8) start = null;
  };
  const up = (event: PointerEvent) => {
    if (!start) return;
    const dx = event.clientX - start.x;
    start = null;
    if (Math.abs(dx) >= SWIPE_MIN) nextTab(dx < 0 ? 1 : -1);
  };
  document.addEventListener("pointerdown", down);
  document.addEventListener("pointermove", move);
  document.addEventListener("pointerup", up);
  return () => {
    document.removeEventListener("pointerdown", down);
    document.removeEventListener("pointermove", move);
    document.removeEventListener("pointerup", up);
  };
}

function touchSwipes(hint: (side: "left" | "right" | null, opacity: number) => void) {
  let start: { x: number; y: number } | null = null;
  let way: "right" | "left" | null = null;
  const down = (event: TouchEvent) => {
    start = null;
    way = null;
    if (!narrow.value || event.touches.length !== 1) return;
    const touch = event.touches[0];
    const target = event.target as Element;
    if (touch.clientX > EDGE && (target.closest?.(TOUCH_IGNORED) || scrollsSideways(target))) return;
    start = { x: touch.clientX, y: touch.clientY };
  };
  const move = (event: TouchEvent) => {
    if (!start || event.touches.length !== 1) return;
    const dx = event.touches[0].clientX - start.x;
    const dy = event.touches[0].clientY - start.y;
    if (!way) {
      if (Math.hypot(dx, dy) < 10) return;
      const sideways = Math.abs(dx) > 1.4 * Math.abs(dy);
      const tab = appState().tab;
      const possible = dx > 0 ? backPossible() : !anythingOpen() && tab !== TABS[TABS.length - 1];
      if (!sideways || !possible) {
        start = null;
        return;
      }
      way = dx > 0 ? "right" : "left";
    }
    hint(way === "right" ? "left" : "right", 0.25 + 0.75 * Math.min(1, Math.abs(dx) / SWIPE_MIN));
  };
  const end = (event: TouchEvent) => {
    if (!start || !way) return;
    const dx = (event.changedTouches[0]?.clientX ?? start.x) - start.x;
    hint(null, 0);
    const chosen = way;
    start = null;
    way = null;
    if (Math.abs(dx) < SWIPE_MIN) return;
    if (chosen === "right") back();
    else nextTab(1);
    navigator.vibrate?.(8);
  };
  document.addEventListener("touchstart", down, { passive: true });
  document.addEventListener("touchmove", move, { passive: true });
  document.addEventListener("touchend", end);
  return () => {
    document.removeEventListener("touchstart", down);
    document.removeEventListener("touchmove", move);
    document.removeEventListener("touchend", end);
  };
}

function preventZoom() {
  const wheel = (event: WheelEvent) => {
    if (event.ctrlKey) event.preventDefault();
  };
  const keys = (event: KeyboardEvent) => {
    if ((event.ctrlKey || event.metaKey) && ["+", "-", "=", "0"].includes(event.key)) event.preventDefault();
  };
  const pinch = (event: TouchEvent) => {
    if (event.touches.length > 1) event.preventDefault();
  };
  const gesture = (event: Event) => event.preventDefault();
  document.addEventListener("wheel", wheel, { passive: false });
  document.addEventListener("keydown", keys);
  document.addEventListener("touchmove", pinch, { passive: false });
  document.addEventListener("gesturestart", gesture);
  return () => {
    document.removeEventListener("wheel", wheel);
    document.removeEventListener("keydown", keys);
    document.removeEventListener("touchmove", pinch);
    document.removeEventListener("gesturestart", gesture);
  };
}

export function startGestures(
  main: () => HTMLElement | null,
  hint: (side: "left" | "right" | null, opacity: number) => void,
): () => void {
  document.addEventListener("keydown", onEscape);
  const stops = [pointerSwipes(main), touchSwipes(hint), preventZoom()];
  return () => {
    document.removeEventListener("keydown", onEscape);
    stops.forEach((stop) => stop());
  };
}
