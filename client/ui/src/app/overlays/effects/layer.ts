// The effect layer: a full-window, click-through overlay above the content, holding transient
// pieces that each remove themselves after their lifetime, and the helpers every choreography
// shares (targets, easings, sizes, wink images, the crack star). Everything animates through
// keyframe animations on the pieces; nothing runs a frame loop here.
import { winkUrl } from "./catalogue";

export const OVERSHOOT = "cubic-bezier(0.34, 1.56, 0.64, 1)";
export const SWIFT = "cubic-bezier(0.2, 0.8, 0.2, 1)";

let layer: HTMLDivElement | null = null;
let live = 0;

export function reducedMotion(): boolean {
  try {
    return window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
  } catch {
    return false;
  }
}

function overlay(): HTMLDivElement {
  if (!layer || !layer.isConnected) {
    layer = document.createElement("div");
    layer.className = "fx-layer";
    layer.setAttribute("aria-hidden", "true");
    document.body.appendChild(layer);
  }
  return layer;
}

// A timer whose errors stay inside it.
export function after(ms: number, run: () => void): void {
  setTimeout(() => {
    try {
      run();
    } catch {
      // A step that fails simply shows less.
    }
  }, ms);
}

// A piece on the layer, gone after `lifeMs`; the layer itself goes with its last piece.
export function piece(className: string, lifeMs: number, tag = "div"): HTMLElement {
  const element = document.createElement(tag);
  element.className = `fx-piece ${className}`;
  overlay().appendChild(element);
  live++;
  setTimeout(() => {
    element.remove();
    live--;
    if (live <= 0 && layer) {
      live = 0;
      layer.remove();
      layer = null;
    }
  }, lifeMs);
  return element;
}

export function place(element: HTMLElement, style: Partial<Record<string, string | number>>): HTMLElement {
  for (const [name, value] of Object.entries(style)) {
    const text = typeof value === "number" ? `${value}px` : value ?? "";
    if (name.startsWith("--")) element.style.setProperty(name, text);
    else (element.style as unknown as Record<string, string>)[name] = text;
  }
  return element;
}

export function animate(element: Element, keyframes: Keyframe[], options: KeyframeAnimationOptions): Animation | null {
  try {
    return element.animate(keyframes, { fill: "none", ...options });
  } catch {
    return null;
  }
}

// min(percentage of the window's width, pixels)
export function capped(percent: number, px: number): number {
  return Math.min((window.innerWidth * percent) / 100, px);
}

export const rand = (min: number, max: number) => min + Math.random() * (max - min);
export const pick = <T>(items: readonly T[]): T => items[Math.floor(Math.random() * items.length)];

export function emojiPiece(emoji: string, size: number, lifeMs: number, className = "fx-emoji"): HTMLElement {
  const element = piece(className, lifeMs);
  element.textContent = emoji;
  element.style.fontSize = `${size}px`;
  return element;
}

// A wink image `size` px wide (a square box), with its drop shadow.
export function winkPiece(id: string, size: number, lifeMs: number): HTMLElement {
  const box = piece("fx-wink", lifeMs);
  place(box, { width: size, height: size });
  const image = document.createElement("img");
  image.alt = "";
  image.decoding = "async";
  image.draggable = false;
  image.src = winkUrl(id);
  image.onerror = () => image.remove();
  box.appendChild(image);
  return box;
}

// The content blocks effects play on: the first kind with a visible member gives them (chat
// bubbles and lines, feed notes, person rows, panels), the last `limit` of them in document order.
export const TARGET_KINDS = [".bubble, .line-row .line", ".note-card", ".person-row, .conv-row, .close-row", ".panel"];

export function visibleBox(element: Element): DOMRect | null {
  const box = element.getBoundingClientRect();
  if (box.width < 8 || box.height < 8) return null;
  if (box.bottom <= 40 || box.top >= window.innerHeight - 40) return null;
  return box;
}

export function targets(limit = 10): HTMLElement[] {
  for (const selector of TARGET_KINDS) {
    const found = Array.from(document.querySelectorAll<HTMLElement>(selector)).filter(
      (element) => !element.closest(".fx-layer, .fx-dust") && visibleBox(element),
    );
    if (found.length) return found.slice(-limit);
  }
  return [];
}

export function centre(box: DOMRect): { x: number; y: number } {
  return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
}

// A coloured glow around (or inside) a target, as a piece of its own over it: only its opacity
// and scale animate, so the target itself is not painted again on every frame.
export function glow(
  target: HTMLElement,
  colour: string,
  options: { inset?: boolean; duration: number; delay?: number; peakAt?: number; scale?: number; holdUntil?: number },
): void {
  const box = visibleBox(target);
  if (!box) return;
  const delay = options.delay ?? 0;
  const halo = piece("fx-glow", delay + options.duration);
  place(halo, {
    left: box.left,
    top: box.top,
    width: box.width,
    height: box.height,
    borderRadius: getComputedStyle(target).borderRadius,
    boxShadow: options.inset ? `inset 0 0 18px 3px ${colour}` : `0 0 16px 4px ${colour}, 0 0 2px 1px ${colour}`,
    opacity: "0",
  });
  const scale = options.scale ?? 1;
  const peak = options.peakAt ?? 0.35;
  const hold = options.holdUntil ?? peak;
  animate(
    halo,
    [
      { opacity: 0, transform: "scale(1)" },
      { opacity: 1, transform: `scale(${scale})`, offset: peak },
      { opacity: 1, transform: `scale(${scale})`, offset: Math.max(peak, hold) },
      { opacity: 0, transform: "scale(1)" },
    ],
    { duration: options.duration, delay, easing: SWIFT, fill: "forwards" },
  );
}

// The crack star: nine jittered white rays and a small circle, popping in and fading over the
// last 500 ms of its life.
export function crackStar(x: number, y: number, radius: number, lifeMs: number): void {
  const size = Math.ceil(radius * 2 + 8);
  const star = piece("fx-crack", lifeMs, "canvas") as HTMLCanvasElement;
  const ratio = Math.min(2, window.devicePixelRatio || 1);
  star.width = size * ratio;
  star.height = size * ratio;
  place(star, { left: x - size / 2, top: y - size / 2, width: size, height: size });
  const g = star.getContext("2d");
  if (g) {
    g.scale(ratio, ratio);
    g.translate(size / 2, size / 2);
    g.lineCap = "round";
    g.lineJoin = "round";
    g.strokeStyle = "#fff";
    g.lineWidth = 1.6;
    g.shadowColor = "rgba(0, 0, 0, .55)";
    g.shadowBlur = 3;
    for (let i = 0; i < 9; i++) {
      const angle = (i / 9) * Math.PI * 2 + rand(-0.2, 0.2);
      const length = radius * rand(0.5, 1);
      const midAngle = angle + rand(-0.2, 0.2);
      const mid = length * rand(0.4, 0.6);
      for (let pass = 0; pass < 2; pass++) {
        g.beginPath();
        g.moveTo(0, 0);
        g.lineTo(Math.cos(midAngle) * mid + pass, Math.sin(midAngle) * mid);
        g.lineTo(Math.cos(angle) * length + pass * 0.5, Math.sin(angle) * length);
        g.stroke();
      }
    }
    g.beginPath();
    g.arc(0, 0, radius * 0.18, 0, Math.PI * 2);
    g.stroke();
  }
  animate(star, [{ transform: "scale(0.3)" }, { transform: "scale(1)" }], { duration: 160, easing: SWIFT, fill: "forwards" });
  animate(star, [{ opacity: 1 }, { opacity: 0 }], { duration: 500, delay: Math.max(0, lifeMs - 520), fill: "forwards" });
}
