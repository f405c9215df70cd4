// The reveal of a freshly received picture: drawn through a growing low-resolution copy (square
// pixels that refine until the picture is sharp), a white diagonal sheen sweeping across, an
// accent border fading, and the frame scaling 0.94 → 1.02 → 1 with a brightness flash. Once per
// picture; not under reduced motion, nor while the picture waits under a safety blur.
import { animate, reducedMotion, SWIFT } from "./layer";

const DURATION_MS = 1150;
const CHECK_MS = 150;
const revealed = new WeakSet<HTMLImageElement>();

// Width of the low-resolution copy at eased time e (0…1).
export function revealWidth(e: number): number {
  return Math.round(26 * 2 ** (5 * e));
}

export const easeOutCubic = (t: number) => 1 - (1 - t) ** 3;

function ready(image: HTMLImageElement): boolean {
  return image.isConnected && image.complete && image.naturalWidth > 0 && image.clientWidth > 0 && !image.closest(".is-blurred, [data-blurred]");
}

// Reveals `image` once it is ready; `blurred` may say it still sits under the safety blur.
export function revealPicture(image: HTMLImageElement, blurred: () => boolean = () => false): () => void {
  let cancelled = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let frame = 0;
  const cancel = () => {
    cancelled = true;
    clearTimeout(timer);
    cancelAnimationFrame(frame);
  };
  if (revealed.has(image) || reducedMotion()) return cancel;
  const attempt = () => {
    if (cancelled) return;
    if (!ready(image) || blurred()) {
      timer = setTimeout(attempt, CHECK_MS);
      return;
    }
    revealed.add(image);
    run();
  };
  const run = () => {
    const parent = image.parentElement;
    if (!parent) return;
    const shownW = image.clientWidth;
    const shownH = image.clientHeight;
    const canvas = document.createElement("canvas");
    canvas.className = "fx-reveal";
    const ratio = Math.min(2, window.devicePixelRatio || 1);
    canvas.width = Math.round(shownW * ratio);
    canvas.height = Math.round(shownH * ratio);
    canvas.style.width = `${shownW}px`;
    canvas.style.height = `${shownH}px`;
    canvas.style.left = `${image.offsetLeft}px`;
    canvas.style.top = `${image.offsetTop}px`;
    if (getComputedStyle(parent).position === "static") parent.style.position = "relative";
    parent.appendChild(canvas);
    const g = canvas.getContext("2d");
    const small = document.createElement("canvas");
    const s = small.getContext("2d");
    const accent = getComputedStyle(document.documentElement).getPropertyValue("--color-brass").trim() || "#2dd4bf";
    animate(
      parent,
      [
        { transform: "scale(.94)", filter: "brightness(1.6)" },
        { transform: "scale(1.02)", filter: "brightness(1.15)", offset: 0.55 },
        { transform: "scale(1)", filter: "brightness(1)" },
      ],
      { duration: DURATION_MS, easing: SWIFT },
    );
    const start = performance.now();
    const draw = (now: number) => {
      if (cancelled) return canvas.remove();
      const t = Math.min(1, (now - start) / DURATION_MS);
      const e = easeOutCubic(t);
      try {
        if (g && s) {
          const w = Math.min(revealWidth(e), shownW);
          const h = Math.max(2, Math.round((w * shownH) / shownW));
          g.clearRect(0, 0, canvas.width, canvas.height);
          if (w < shownW) {
            small.width = w;
            small.height = h;
            s.drawImage(image, 0, 0, w, h);
            g.imageSmoothingEnabled = false;
            g.drawImage(small, 0, 0, canvas.width, canvas.height);
          } else {
            g.imageSmoothingEnabled = true;
            g.drawImage(image, 0, 0, canvas.width, canvas.height);
          }
          // The sheen: a white diagonal band centred at (1.7e − 0.45) × width.
          const cx = (1.7 * e - 0.45) * canvas.width;
          const band = canvas.width * 0.35;
          const sheen = g.createLinearGradient(cx - band, 0, cx + band * 0.6, canvas.height);
          const peak = 0.55 * (1 - t);
          sheen.addColorStop(0, "rgba(255,255,255,0)");
          sheen.addColorStop(0.5, `rgba(255,255,255,${peak.toFixed(3)})`);
          sheen.addColorStop(1, "rgba(255,255,255,0)");
          g.fillStyle = sheen;
          g.fillRect(0, 0, canvas.width, canvas.height);
          // The accent border fades with (1 − t).
          g.globalAlpha = 1 - t;
          g.strokeStyle = accent;
          g.lineWidth = 3 * ratio;
          g.strokeRect(1.5 * ratio, 1.5 * ratio, canvas.width - 3 * ratio, canvas.height - 3 * ratio);
          g.globalAlpha = 1;
        }
      } catch {
        return canvas.remove();
      }
      if (t < 1) frame = requestAnimationFrame(draw);
      else canvas.remove();
    };
    frame = requestAnimationFrame(draw);
  };
  attempt();
  return cancel;
}

// Every picture put on the page with `data-reveal` is revealed once, then loses the mark.
export function revealMarkedPictures(root: HTMLElement = document.body): () => void {
  const take = (node: Node) => {
    if (!(node instanceof HTMLElement)) return;
    const found = node.matches("img[data-reveal]") ? [node as HTMLImageElement] : Array.from(node.querySelectorAll<HTMLImageElement>("img[data-reveal]"));
    for (const image of found) {
      image.removeAttribute("data-reveal");
      revealPicture(image);
    }
  };
  const observer = new MutationObserver((records) => records.forEach((record) => record.addedNodes.forEach(take)));
  observer.observe(root, { childList: true, subtree: true });
  take(root);
  return () => observer.disconnect();
}
