// The dust of vanishing messages: each visible bubble flashes, then a frozen copy of it breaks
// into drifting tiles and motes while its row folds away. Under reduced motion the bubble only
// fades out with a slight blur.
import { playEffectSound } from "../../../sound/sound";
import { animate, rand, reducedMotion, visibleBox } from "./layer";

const TILE_EASING = "cubic-bezier(.25, .6, .3, 1)";
const FLASH_MS = 380;

let dust: HTMLDivElement | null = null;
let boxes = 0;

function dustLayer(): HTMLDivElement {
  if (!dust || !dust.isConnected) {
    dust = document.createElement("div");
    dust.className = "fx-dust";
    dust.setAttribute("aria-hidden", "true");
    document.body.appendChild(dust);
  }
  return dust;
}

function release(box: HTMLElement) {
  box.remove();
  boxes--;
  if (boxes <= 0 && dust) {
    boxes = 0;
    dust.remove();
    dust = null;
  }
}

export const clamp = (value: number, min: number, max: number) => Math.max(min, Math.min(max, value));

// The dust grid of a bubble: columns and rows.
export function dustGrid(width: number, height: number): { cols: number; rows: number } {
  return { cols: clamp(Math.round(width / 16), 6, 16), rows: clamp(Math.round(height / 16), 3, 12) };
}

// A copy that looks the same without the page's style sheets: every computed style written
// inline, its own animations off, canvases copied.
function frozenCopy(source: HTMLElement): HTMLElement {
  const copy = source.cloneNode(true) as HTMLElement;
  const from = [source, ...Array.from(source.querySelectorAll<HTMLElement>("*"))];
  const to = [copy, ...Array.from(copy.querySelectorAll<HTMLElement>("*"))];
  from.forEach((element, i) => {
    const target = to[i];
    if (!target) return;
    const computed = getComputedStyle(element);
    let text = "";
    for (let k = 0; k < computed.length; k++) {
      const name = computed[k];
      text += `${name}:${computed.getPropertyValue(name)};`;
    }
    target.style.cssText = text;
    target.style.animation = "none";
    target.style.transition = "none";
    target.removeAttribute("id");
    if (element instanceof HTMLCanvasElement && target instanceof HTMLCanvasElement) target.getContext("2d")?.drawImage(element, 0, 0);
  });
  copy.style.margin = "0";
  copy.style.position = "absolute";
  copy.style.left = "0";
  copy.style.top = "0";
  copy.style.transform = "none";
  return copy;
}

function bubbleOf(id: string): HTMLElement | null {
  const row = document.querySelector<HTMLElement>(`[data-msg="${CSS.escape(id)}"]`);
  return row?.querySelector<HTMLElement>(".bubble, .line") ?? null;
}

function colourOf(bubble: HTMLElement): string {
  const colour = getComputedStyle(bubble).backgroundColor;
  return colour && colour !== "transparent" && colour !== "rgba(0, 0, 0, 0)" ? colour : "var(--color-brass, #2dd4bf)";
}

// Turns one bubble to dust; resolves once its last tile is gone.
function dissolve(bubble: HTMLElement, rect: DOMRect): Promise<void> {
  const { cols, rows } = dustGrid(rect.width, rect.height);
  const box = document.createElement("div");
  box.className = "fx-dust-box";
  box.style.left = `${rect.left}px`;
  box.style.top = `${rect.top}px`;
  box.style.width = `${rect.width}px`;
  box.style.height = `${rect.height}px`;
  box.style.visibility = "hidden";
  dustLayer().appendChild(box);
  boxes++;
  const copy = frozenCopy(bubble);
  const tileW = rect.width / cols;
  const tileH = rect.height / rows;
  let end = 0;
  for (let row = 0; row < rows; row++) {
    for (let col = 0; col < cols; col++) {
      const tile = document.createElement("div");
      tile.className = "fx-tile";
      tile.style.left = `${col * tileW}px`;
      tile.style.top = `${row * tileH}px`;
      tile.style.width = `${Math.ceil(tileW)}px`;
      tile.style.height = `${Math.ceil(tileH)}px`;
      const inner = copy.cloneNode(true) as HTMLElement;
      inner.style.left = `${-col * tileW}px`;
      inner.style.top = `${-row * tileH}px`;
      tile.appendChild(inner);
      box.appendChild(tile);
      const delay = FLASH_MS + (col / cols) * 520 + (row / rows) * 80 + rand(0, 140);
      const duration = rand(950, 1550);
      const dx = rand(30, 150) + 4 * col;
      const dy = -rand(20, 140) + (row - (rows - 1) / 2) * 6;
      animate(
        tile,
        [
          { transform: "translate(0, 0) rotate(0) scale(1)", filter: "blur(0)", opacity: 1 },
          { transform: `translate(${dx}px, ${dy}px) rotate(${rand(-70, 70)}deg) scale(.25)`, filter: "blur(2.5px)", opacity: 0 },
        ],
        { duration, delay, easing: TILE_EASING, fill: "forwards" },
      );
      end = Math.max(end, delay + duration);
    }
  }
  // The motes drift on a little after the tiles: they have a box of their own.
  const motes = document.createElement("div");
  motes.className = "fx-dust-box fx-motes";
  motes.style.cssText = box.style.cssText;
  dustLayer().appendChild(motes);
  boxes++;
  let motesEnd = 0;
  const colour = colourOf(bubble);
  for (let i = 0; i < 46; i++) {
    const mote = document.createElement("div");
    mote.className = "fx-mote";
    const size = rand(1.5, 4);
    const x = rand(0, rect.width);
    mote.style.left = `${x}px`;
    mote.style.top = `${rand(0, rect.height)}px`;
    mote.style.width = mote.style.height = `${size}px`;
    mote.style.background = i < 28 ? colour : "var(--color-brass, #2dd4bf)";
    mote.style.opacity = "0";
    motes.appendChild(mote);
    const delay = FLASH_MS + (x / rect.width) * 520 + rand(0, 200);
    const duration = rand(1100, 2000);
    animate(
      mote,
      [
        { transform: "translate(0, 0)", opacity: 1 },
        { transform: `translate(${rand(80, 280)}px, ${-rand(40, 220)}px)`, opacity: 0 },
      ],
      { duration, delay, easing: "ease-out", fill: "forwards" },
    );
    motesEnd = Math.max(motesEnd, delay + duration);
  }
  setTimeout(() => release(motes), motesEnd + 30);

  // The bubble flashes, then its copy takes its place and its row folds away.
  const jitter = () => `${rand(-1.5, 1.5).toFixed(1)}px`;
  animate(
    bubble,
    [
      { filter: "brightness(1) saturate(1)", transform: "translate(0, 0)" },
      { filter: "brightness(1.6) saturate(1.3)", transform: `translate(${jitter()}, ${jitter()})`, offset: 0.35 },
      { filter: "brightness(2) saturate(1.5)", transform: `translate(${jitter()}, ${jitter()})`, offset: 0.7 },
      { filter: "brightness(2.2) saturate(1.6)", transform: `translate(${jitter()}, ${jitter()})` },
    ],
    { duration: FLASH_MS, easing: "ease-in", fill: "forwards" },
  );
  setTimeout(() => {
    box.style.visibility = "visible";
    motes.style.visibility = "visible";
    bubble.style.visibility = "hidden";
    const row = bubble.closest<HTMLElement>("[data-msg]");
    if (row) {
      row.style.overflow = "hidden";
      animate(row, [{ height: `${row.offsetHeight}px`, opacity: 1 }, { height: "0px", opacity: 0 }], {
        duration: 420,
        delay: 520,
        easing: "ease-in-out",
        fill: "forwards",
      });
    }
  }, FLASH_MS);
  return new Promise((resolve) =>
    setTimeout(() => {
      release(box);
      resolve();
    }, end + 30),
  );
}

function fade(bubble: HTMLElement): Promise<void> {
  animate(bubble, [{ opacity: 1, filter: "blur(0)" }, { opacity: 0, filter: "blur(4px)" }], { duration: 350, fill: "forwards" });
  return new Promise((resolve) => setTimeout(resolve, 360));
}

// Animates the bubbles of these ids that are on screen; resolves when all are done.
export async function animateVanish(ids: readonly string[]): Promise<void> {
  const shown = ids
    .map((id) => bubbleOf(id))
    .filter((bubble): bubble is HTMLElement => !!bubble)
    .map((bubble) => ({ bubble, rect: visibleBox(bubble) }))
    .filter((entry): entry is { bubble: HTMLElement; rect: DOMRect } => !!entry.rect);
  if (!shown.length) return;
  try {
    if (reducedMotion()) {
      await Promise.all(shown.map((entry) => fade(entry.bubble)));
      return;
    }
    playEffectSound("vanish");
    await Promise.all(shown.map((entry) => dissolve(entry.bubble, entry.rect)));
  } catch {
    // The lines go anyway.
  }
}
