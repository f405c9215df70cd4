// Playing an effect: its sound, its vibration, then its choreography (the wizz shakes the whole
// application view, the dance opens its stage). Under reduced motion a centred emoji stands in
// for every movement. The core's "effect" event reaches the listeners; playback is one of them.
import type { Bridge, JsonObject } from "../../../bridge";
import { playEffectSound, playSound, vibrate } from "../../../sound/sound";
import { EFFECTS, effectInfo, winkUrl } from "./catalogue";
import { CHOREOGRAPHIES } from "./choreographies";
import { showDance } from "./dance";
import { animate, emojiPiece, place, reducedMotion } from "./layer";
import { revealMarkedPictures } from "./reveal";

const SHAKE_CLASS = "fx-shake";
let shakeTimer: ReturnType<typeof setTimeout> | undefined;

function appView(): HTMLElement | null {
  return document.querySelector<HTMLElement>('[data-screen="app"]') ?? document.getElementById("app");
}

// The whole view shakes for 0.95 s; a new wizz restarts it.
function shake() {
  const view = appView();
  if (!view) return;
  view.classList.remove(SHAKE_CLASS);
  void view.offsetWidth;
  view.classList.add(SHAKE_CLASS);
  clearTimeout(shakeTimer);
  shakeTimer = setTimeout(() => view.classList.remove(SHAKE_CLASS), 1000);
}

// The 64 px emoji that fades in and out at the centre over 1400 ms.
function calm(emoji: string) {
  const element = emojiPiece(emoji, 64, 1400, "fx-emoji fx-calm");
  place(element, { left: window.innerWidth / 2 - 40, top: window.innerHeight / 2 - 40 });
  animate(element, [{ opacity: 0 }, { opacity: 1, offset: 0.3 }, { opacity: 1, offset: 0.7 }, { opacity: 0 }], {
    duration: 1400,
    fill: "forwards",
  });
}

const VIBRATIONS: Readonly<Record<string, number[]>> = {
  boom: [40, 30, 80, 30, 40],
  knock: [30, 80, 30, 80, 40],
};

export function playEffect(id: string): void {
  const info = effectInfo(id);
  if (!info) return;
  try {
    if (id === "wizz") {
      playSound("wizz");
      vibrate([18, 22, 18, 22, 18, 22, 18, 22, 18]);
      if (reducedMotion()) calm(info.calm);
      else shake();
      return;
    }
    if (id === "dance") {
      vibrate([18, 80, 18]);
      showDance();
      return;
    }
    playEffectSound(id);
    if (VIBRATIONS[id]) vibrate(VIBRATIONS[id]);
    if (reducedMotion()) calm(info.calm);
    else CHOREOGRAPHIES[id]?.();
  } catch {
    // An effect that fails simply shows less.
  }
}

type EffectListener = (id: string) => void;
const listeners = new Set<EffectListener>([playEffect]);

export function onEffect(listener: EffectListener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

// The wink images are fetched and decoded once the page is calm, so that no effect waits for
// its picture in the middle of its first frames.
const kept: HTMLImageElement[] = [];
function preloadWinks() {
  for (const effect of EFFECTS) {
    if (!effect.wink) continue;
    const image = new Image();
    image.src = winkUrl(effect.id);
    void image.decode?.().catch(() => undefined);
    kept.push(image);
  }
}

export function attachEffects(bridge: Bridge): () => void {
  setTimeout(preloadWinks, 2500);
  if (document.body) revealMarkedPictures(document.body);
  else document.addEventListener("DOMContentLoaded", () => revealMarkedPictures(document.body), { once: true });
  return bridge.on("effect", (message: JsonObject) => {
    const name = typeof message.name === "string" ? message.name : null;
    if (!name) return;
    for (const listener of listeners) {
      try {
        listener(name);
      } catch {
        // One listener's failure leaves the others.
      }
    }
  });
}
