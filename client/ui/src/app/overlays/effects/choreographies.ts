// The choreography of every effect but the wizz (a shake of the whole view) and the dance (a
// stage of its own). Each builds transient pieces on the effect layer and animates the targets
// in place; all of it is keyframe animations, gone within a few seconds.
import {
  after,
  animate,
  capped,
  centre,
  crackStar,
  emojiPiece,
  glow,
  OVERSHOOT,
  pick,
  piece,
  place,
  rand,
  SWIFT,
  targets,
  winkPiece,
} from "./layer";

const W = () => window.innerWidth;
const H = () => window.innerHeight;
const ACCENT = "var(--color-brass, #2dd4bf)";

function appView(): HTMLElement | null {
  return document.querySelector<HTMLElement>('[data-screen="app"]') ?? document.getElementById("app");
}

// A wink image that rises into place, stays and sinks, at (x, y) = its top-left corner.
function riseWink(id: string, size: number, x: number, y: number, life: number, easing = SWIFT, enter = 0.15): HTMLElement {
  const box = winkPiece(id, size, life);
  place(box, { left: x, top: y });
  animate(
    box,
    [
      { transform: "translateY(60px) scale(.6)", opacity: 0, easing },
      { transform: "translateY(0) scale(1)", opacity: 1, offset: enter },
      { transform: "translateY(0) scale(1)", opacity: 1, offset: 1 - enter, easing: "ease-in" },
      { transform: "translateY(60px) scale(.7)", opacity: 0 },
    ],
    { duration: life, fill: "forwards" },
  );
  return box;
}

function confetti() {
  const blocks = targets().map((t) => t.getBoundingClientRect());
  const hit = new Set<number>();
  for (let i = 0; i < 46; i++) {
    const x = rand(0, W() - 24);
    const size = rand(14, 24);
    let land = H() - 30 - size;
    let target = -1;
    blocks.forEach((box, index) => {
      if (x + size / 2 >= box.left && x + size / 2 <= box.right && box.top - size < land) {
        land = box.top - size;
        target = index;
      }
    });
    const delay = rand(0, 700);
    const fall = rand(700, 1300) * (land / H() + 0.4);
    const spin = rand(-200, 200);
    const bit = emojiPiece(pick(["🎉", "✨", "🟣", "🟢", "💛", "🎊", "🔶"]), size, 3400);
    place(bit, { left: x, top: 0, transform: "translateY(-40px)" });
    const travel = land + 40;
    animate(
      bit,
      [
        { transform: `translateY(-40px) rotate(0deg)`, easing: "ease-in" },
        { transform: `translateY(${travel - 40}px) rotate(${spin * 0.85}deg)`, offset: 0.85, easing: "ease-out" },
        { transform: `translateY(${travel - 50}px) rotate(${spin * 0.9}deg)`, offset: 0.89, easing: "ease-in" },
        { transform: `translateY(${travel - 40}px) rotate(${spin * 0.95}deg)`, offset: 0.93 },
        { transform: `translateY(${travel - 40}px) rotate(${spin}deg)` },
      ],
      { duration: fall, delay, fill: "forwards" },
    );
    animate(bit, [{ opacity: 1 }, { opacity: 0 }], { duration: 500, delay: 2800, fill: "forwards" });
    if (target >= 0 && !hit.has(target)) {
      hit.add(target);
      const element = targets()[target];
      after(delay + fall * 0.85, () => {
        if (element)
          animate(element, [{ transform: "none" }, { transform: "translateY(4px) scaleY(.96)" }, { transform: "none" }], {
            duration: 260,
            easing: OVERSHOOT,
          });
      });
    }
  }
}

function hearts() {
  const blocks = targets(8);
  const zones = blocks.length ? blocks.map((t) => t.getBoundingClientRect()) : [new DOMRect(W() / 2 - 80, H() / 2 - 40, 160, 80)];
  zones.forEach((box, i) => {
    const stagger = i * 90;
    const element = blocks[i];
    if (element) {
      animate(element, [{ transform: "scale(1)" }, { transform: "scale(1.05)", offset: 0.4 }, { transform: "scale(1)" }], {
        duration: 1100,
        delay: stagger,
        easing: SWIFT,
      });
      glow(element, "#ff4f8b", { duration: 1100, delay: stagger, peakAt: 0.4, scale: 1.05 });
    }
    for (let k = 0; k < 3; k++) {
      const delay = stagger + k * 180;
      const duration = Math.min(rand(1500, 2100), 2400 - delay);
      const size = rand(16, 28);
      const heart = emojiPiece(pick(["💗", "💕", "❤️", "🫶"]), size, delay + duration);
      place(heart, { left: rand(box.left, box.right - size), top: rand(box.top, box.bottom - size), opacity: "0" });
      const rise = rand(110, 180);
      const sway = rand(-24, 24);
      animate(
        heart,
        [
          { transform: "translate(0, 0) scale(.4)", opacity: 0 },
          { transform: `translate(${sway / 2}px, ${-rise * 0.25}px) scale(1.1)`, opacity: 1, offset: 0.2 },
          { transform: `translate(${sway}px, ${-rise}px) scale(.9)`, opacity: 0 },
        ],
        { duration, delay, easing: "ease-out", fill: "forwards" },
      );
    }
  });
}

function disco() {
  const ball = emojiPiece("🪩", 64, 2900);
  place(ball, { left: W() / 2 - 32, top: 0 });
  animate(
    ball,
    [
      { transform: "translateY(-90px) rotate(0)", easing: SWIFT },
      { transform: "translateY(40px) rotate(0)", offset: 0.14 },
      { transform: "translateY(40px) rotate(10deg)", offset: 0.26 },
      { transform: "translateY(40px) rotate(-10deg)", offset: 0.38 },
      { transform: "translateY(40px) rotate(10deg)", offset: 0.5 },
      { transform: "translateY(40px) rotate(-10deg)", offset: 0.62 },
      { transform: "translateY(40px) rotate(10deg)", offset: 0.74 },
      { transform: "translateY(40px) rotate(0)", offset: 0.84, easing: "ease-in" },
      { transform: "translateY(-90px) rotate(0)" },
    ],
    { duration: 2900, fill: "forwards" },
  );
  ["#ff3d8a", "#3dffc8", "#6c5cff", "#ffd23d"].forEach((colour, i) => {
    const beam = piece("fx-beam", 2800);
    place(beam, { left: W() / 2 - 6, top: 70, height: H() * 1.2, "--beam": colour });
    animate(
      beam,
      [
        { transform: `rotate(${-50 + 25 * i}deg)`, opacity: 0 },
        { opacity: 0.85, offset: 0.12 },
        { opacity: 0.85, offset: 0.85 },
        { transform: `rotate(${50 - 25 * i}deg)`, opacity: 0 },
      ],
      { duration: 2800, easing: "ease-in-out", fill: "forwards" },
    );
  });
  targets().forEach((element, i) => {
    animate(
      element,
      [
        { transform: "translateY(0) rotate(0)", filter: "hue-rotate(0deg) saturate(1)" },
        { transform: "translateY(-5px) rotate(-1.5deg)", filter: "hue-rotate(120deg) saturate(1.6)", offset: 0.33 },
        { transform: "translateY(0) rotate(1.5deg)", filter: "hue-rotate(240deg) saturate(1.6)", offset: 0.66 },
        { transform: "translateY(0) rotate(0)", filter: "hue-rotate(360deg) saturate(1)" },
      ],
      { duration: 700, iterations: 3, delay: 300 + (i % 3) * 120, easing: "ease-in-out" },
    );
  });
}

function boom() {
  const cx = W() / 2;
  const cy = H() / 2;
  const flash = piece("fx-flash", 800);
  place(flash, { left: cx - 120, top: cy - 120, width: 240, height: 240 });
  animate(flash, [{ transform: "scale(.2)", opacity: 1 }, { transform: "scale(3)", opacity: 0 }], { duration: 800, easing: SWIFT, fill: "forwards" });
  const bang = emojiPiece("💥", 90, 850);
  place(bang, { left: cx - 45, top: cy - 55 });
  animate(
    bang,
    [
      { transform: "scale(.2)", opacity: 1 },
      { transform: "scale(1.4)", opacity: 1, offset: 0.4 },
      { transform: "scale(1)", opacity: 0 },
    ],
    { duration: 850, fill: "forwards" },
  );
  targets().forEach((element) => {
    const c = centre(element.getBoundingClientRect());
    const dx = c.x - cx;
    const dy = c.y - cy;
    const distance = Math.max(1, Math.hypot(dx, dy));
    const push = Math.min(60 + 6000 / distance, 140);
    const tilt = rand(-14, 14);
    animate(
      element,
      [
        { transform: "none", easing: "ease-out" },
        { transform: `translate(${(dx / distance) * push}px, ${(dy / distance) * push}px) rotate(${tilt}deg) scale(.94)`, offset: 0.18, easing: OVERSHOOT },
        { transform: "none" },
      ],
      { duration: 1300 },
    );
  });
}

function knock() {
  const size = capped(62, 300);
  const top = H() * 0.16;
  const box = winkPiece("knock", size, 2700);
  place(box, { left: 0, top });
  animate(
    box,
    [
      { transform: `translateX(${-size}px)`, easing: SWIFT },
      { transform: "translateX(24px)", offset: 0.12 },
      { transform: "translateX(24px)", offset: 0.86, easing: "ease-in" },
      { transform: `translateX(${-size}px)` },
    ],
    { duration: 2700, fill: "forwards" },
  );
  [420, 760, 1100].forEach((at, k) => {
    after(at, () => {
      crackStar(24 + size * 0.9, top + size * 0.45, [34, 44, 54][k], 900);
      const view = appView();
      if (view) animate(view, [{ transform: "none" }, { transform: "translate(3px, 2px)" }, { transform: "none" }], { duration: 120 });
      targets().forEach((element, i) => {
        const dir = i % 2 ? -6 : 6;
        animate(
          element,
          [{ transform: "none" }, { transform: `translateX(${dir}px)` }, { transform: `translateX(${-dir / 2}px)` }, { transform: "none" }],
          { duration: 180, delay: i * 15 },
        );
      });
    });
  });
}

// A flight along a parabola from (x0, y0) to (x1, y1), as keyframes.
function arc(x0: number, y0: number, x1: number, y1: number, lift: number, endRotate: number): Keyframe[] {
  const frames: Keyframe[] = [];
  for (let k = 0; k <= 6; k++) {
    const s = k / 6;
    const x = x0 + (x1 - x0) * s;
    const y = y0 + (y1 - y0) * s - lift * 4 * s * (1 - s);
    frames.push({ transform: `translate(${x}px, ${y}px) rotate(${endRotate * s}deg) scale(${0.6 + 0.4 * s})` });
  }
  return frames;
}

function kiss() {
  const size = capped(50, 240);
  const x = 12;
  const y = H() - size - 12;
  riseWink("kiss", size, x, y, 2800, SWIFT, 0.15);
  const lips = { x: x + size * 0.62, y: y + size * 0.6 };
  const chosen = targets(5).slice(-3);
  chosen.forEach((element, i) => {
    const delay = [600, 860, 1120][i];
    const box = element.getBoundingClientRect();
    const tx = rand(box.left + 6, Math.max(box.left + 6, box.right - 36));
    const ty = box.top - 12;
    const mark = emojiPiece("💋", 30, 2200);
    place(mark, { left: 0, top: 0, opacity: "0" });
    const tilt = rand(-25, 25);
    animate(mark, arc(lips.x, lips.y, tx, ty, 120, tilt), { duration: 520, delay, easing: "ease-in", fill: "forwards" });
    animate(mark, [{ opacity: 0 }, { opacity: 1 }], { duration: 60, delay, fill: "forwards" });
    animate(mark, [{ opacity: 1 }, { opacity: 0 }], { duration: 300, delay: 1900, fill: "forwards" });
    after(delay + 520, () =>
      animate(element, [{ transform: "none" }, { transform: "scale(.95) rotate(-1deg)" }, { transform: "none" }], { duration: 300, easing: OVERSHOOT }),
    );
  });
}

function laugh() {
  const size = capped(55, 260);
  const box = winkPiece("laugh", size, 2500);
  place(box, { left: W() / 2 - size / 2, top: H() / 2 - size / 2 });
  animate(
    box,
    [
      { transform: "translateY(80px) scale(.5) rotate(0)", opacity: 0, easing: OVERSHOOT },
      { transform: "translateY(0) scale(1) rotate(-3deg)", opacity: 1, offset: 0.16 },
      { transform: "rotate(3deg)", offset: 0.32 },
      { transform: "rotate(-3deg)", offset: 0.48 },
      { transform: "rotate(3deg)", offset: 0.64 },
      { transform: "translateY(0) scale(1) rotate(-3deg)", opacity: 1, offset: 0.84, easing: "ease-in" },
      { transform: "translateY(80px) scale(.6) rotate(0)", opacity: 0 },
    ],
    { duration: 2500, fill: "forwards" },
  );
  for (let i = 0; i < 9; i++) {
    const word = piece("fx-word", i * 160 + 1100);
    word.textContent = pick(["HA", "HAHA", "MDR", "ptdr"]);
    place(word, { left: rand(W() * 0.08, W() * 0.82), top: rand(H() * 0.12, H() * 0.8), fontSize: rand(18, 34), color: ACCENT, opacity: "0" });
    animate(
      word,
      [
        { transform: "translateY(0) scale(.4)", opacity: 0 },
        { transform: "translateY(-6px) scale(1.15)", opacity: 1, offset: 0.18 },
        { transform: "translateY(-30px) scale(1)", opacity: 0 },
      ],
      { duration: 1100, delay: i * 160, easing: "ease-out", fill: "forwards" },
    );
  }
  targets().forEach((element, i) => {
    animate(
      element,
      [
        { transform: "none" },
        { transform: "translateX(-6px) rotate(-2.5deg)", offset: 0.3 },
        { transform: "translateX(2px) rotate(2.5deg)", offset: 0.7 },
        { transform: "none" },
      ],
      { duration: 360, iterations: 4, delay: 250 + (i % 4) * 70 },
    );
  });
}

function smash() {
  const size = capped(62, 300);
  const box = winkPiece("smash", size, 2400);
  place(box, { left: W() / 2 - size / 2, top: H() / 2 - size / 2, transformOrigin: "70% 90%" });
  animate(
    box,
    [
      { transform: "translateY(90px) rotate(0)", opacity: 0, easing: SWIFT },
      { transform: "translateY(0) rotate(0)", opacity: 1, offset: 0.14 },
      { transform: "rotate(-8deg)", offset: 0.22, easing: "ease-in" },
      { transform: "rotate(10deg)", offset: 0.27, easing: OVERSHOOT },
      { transform: "rotate(0)", offset: 0.45 },
      { transform: "translateY(0) rotate(0)", opacity: 1, offset: 0.85, easing: "ease-in" },
      { transform: "translateY(90px) rotate(0)", opacity: 0 },
    ],
    { duration: 2400, fill: "forwards" },
  );
  after(620, () => {
    const target = targets().pop();
    const rect = target?.getBoundingClientRect() ?? new DOMRect(W() / 2 - 60, H() / 2 - 30, 120, 60);
    const c = centre(rect);
    crackStar(c.x, c.y, Math.min(60, rect.width / 2), 1500);
    if (target)
      animate(
        target,
        [
          { transform: "none" },
          { transform: "translate(-7px, 2px) rotate(-1deg)" },
          { transform: "translate(6px, -1px) rotate(1deg)" },
          { transform: "translate(-3px, 1px)" },
          { transform: "none" },
        ],
        { duration: 520, easing: "ease-out" },
      );
    for (let i = 0; i < 14; i++) {
      const spark = piece("fx-spark", 900);
      spark.textContent = pick(["✦", "✧", "⚡", "◆"]);
      place(spark, { left: c.x - 8, top: c.y - 8, fontSize: rand(10, 18), color: ACCENT });
      const angle = rand(0, Math.PI * 2);
      const reach = rand(60, 160);
      const dx = Math.cos(angle) * reach;
      const dy = Math.sin(angle) * reach;
      animate(
        spark,
        [
          { transform: "translate(0, 0) scale(.4)", opacity: 1 },
          { transform: `translate(${dx}px, ${dy}px) scale(1.1)`, opacity: 1, offset: 0.6 },
          { transform: `translate(${dx}px, ${dy + 40}px) scale(.8)`, opacity: 0 },
        ],
        { duration: 900, easing: SWIFT, fill: "forwards" },
      );
    }
  });
}

function idea() {
  const target = targets().pop();
  const rect = target?.getBoundingClientRect();
  const c = rect ? centre(rect) : { x: W() / 2, y: H() / 2 };
  const radius = rect ? 0.7 * Math.max(rect.width, rect.height) : 90;
  const soft = rect ? 90 : 180;
  const shade = piece("fx-shade", 2400);
  place(shade, {
    background: `radial-gradient(circle at ${c.x}px ${c.y}px, rgba(0, 0, 0, 0) ${radius}px, rgba(0, 0, 0, .67) ${radius + soft}px)`,
  });
  animate(shade, [{ opacity: 0 }, { opacity: 1, offset: 0.2 }, { opacity: 1, offset: 0.78 }, { opacity: 0 }], { duration: 2400, fill: "forwards" });
  const size = capped(36, 170);
  const top = Math.max(8, (rect ? rect.top : c.y - radius) - size - 6);
  const bulb = winkPiece("idea", size, 2400);
  place(bulb, { left: c.x - size / 2, top });
  animate(
    bulb,
    [
      { transform: "translateY(20px) scale(.3)", opacity: 0, easing: OVERSHOOT },
      { transform: "translateY(0) scale(1)", opacity: 1, offset: 0.18 },
      { transform: "translateY(-6px) scale(1.04)", opacity: 1, offset: 0.5 },
      { transform: "translateY(0) scale(1)", opacity: 1, offset: 0.82 },
      { transform: "translateY(-10px) scale(.9)", opacity: 0 },
    ],
    { duration: 2400, fill: "forwards" },
  );
  if (target) {
    animate(
      target,
      [{ transform: "scale(1)" }, { transform: "scale(1.06)", offset: 0.3 }, { transform: "scale(1.06)", offset: 0.75 }, { transform: "scale(1)" }],
      { duration: 2400, easing: SWIFT },
    );
    glow(target, "#ffd23d", { duration: 2400, peakAt: 0.3, holdUntil: 0.75, scale: 1.06 });
  }
}

function peek() {
  const target = targets().pop();
  const rect = target?.getBoundingClientRect() ?? new DOMRect(W() / 2 - 85, H() * 0.7, 170, 60);
  const width = capped(40, 170);
  const height = width * 1.4;
  const left = Math.min(Math.max(8, rect.left + rect.width / 2 - width / 2), W() - width - 8);
  const clip = piece("fx-clip", 2800);
  place(clip, { left, top: rect.top - height, width, height });
  const image = document.createElement("img");
  image.src = "wink-peek.webp";
  image.alt = "";
  image.className = "fx-peek-img";
  image.onerror = () => image.remove();
  clip.appendChild(image);
  animate(
    image,
    [
      { transform: "translateY(100%) rotate(0)", easing: SWIFT },
      { transform: "translateY(18%) rotate(-4deg)", offset: 0.2 },
      { transform: "translateY(18%) rotate(4deg)", offset: 0.4 },
      { transform: "translateY(18%) rotate(-4deg)", offset: 0.6 },
      { transform: "translateY(18%) rotate(0)", offset: 0.8, easing: "ease-in" },
      { transform: "translateY(100%) rotate(0)" },
    ],
    { duration: 2800, fill: "forwards" },
  );
  const bubble = piece("fx-say", 2200);
  bubble.textContent = "coucou !";
  place(bubble, { left: Math.min(left + width * 0.78, W() - 110), top: Math.max(8, rect.top - height * 0.9), opacity: "0" });
  animate(bubble, [{ transform: "scale(.2)", opacity: 0 }, { transform: "scale(1)", opacity: 1 }], { duration: 300, delay: 700, easing: OVERSHOOT, fill: "forwards" });
  animate(bubble, [{ opacity: 1 }, { opacity: 0 }], { duration: 180, delay: 2000, fill: "forwards" });
  if (target) after(450, () => animate(target, [{ transform: "none" }, { transform: "translateY(3px)" }, { transform: "none" }], { duration: 360, easing: OVERSHOOT }));
}

function ufo() {
  const all = targets();
  const target = all[Math.floor((all.length - 1) / 2)];
  const rect = target?.getBoundingClientRect() ?? new DOMRect(W() / 2 - 60, H() / 2, 120, 60);
  const size = capped(45, 200);
  const hoverX = rect.left + rect.width / 2 - size / 2;
  const hoverY = Math.max(8, rect.top - size * 1.35);
  const saucer = winkPiece("ufo", size, 2900);
  place(saucer, { left: 0, top: hoverY });
  animate(
    saucer,
    [
      { transform: `translateX(${-size}px) rotate(-8deg)`, easing: SWIFT },
      { transform: `translateX(${hoverX}px) rotate(3deg)`, offset: 0.2 },
      { transform: `translateX(${hoverX}px) rotate(-3deg)`, offset: 0.4 },
      { transform: `translateX(${hoverX}px) rotate(3deg)`, offset: 0.6 },
      { transform: `translateX(${hoverX}px) rotate(0)`, offset: 0.8, easing: "ease-in" },
      { transform: `translateX(${W() + size}px) rotate(10deg)` },
    ],
    { duration: 2900, fill: "forwards" },
  );
  const beamTop = hoverY + size * 0.62;
  const beamHeight = Math.max(40, rect.bottom - beamTop);
  const beam = piece("fx-tractor", 2900);
  place(beam, { left: rect.left + rect.width / 2 - size * 0.45, top: beamTop, width: size * 0.9, height: beamHeight, opacity: "0" });
  animate(beam, [{ opacity: 0 }, { opacity: 0, offset: 0.22 }, { opacity: 0.75, offset: 0.3 }, { opacity: 0.75, offset: 0.7 }, { opacity: 0, offset: 0.78 }, { opacity: 0 }], {
    duration: 2900,
    fill: "forwards",
  });
  if (target) {
    const lift = Math.min(90, beamHeight / 2);
    animate(
      target,
      [
        { transform: "none" },
        { transform: "none", offset: 0.24, easing: "ease-in-out" },
        { transform: `translateY(${-lift}px) scale(.9) rotate(-4deg)`, offset: 0.45 },
        { transform: `translateY(${-lift}px) scale(.9) rotate(4deg)`, offset: 0.62, easing: "ease-in" },
        { transform: "translateY(0) scale(1)", offset: 0.78 },
        { transform: "translateY(-6px)", offset: 0.86 },
        { transform: "none" },
      ],
      { duration: 2900 },
    );
  }
}

function splash() {
  const size = capped(55, 260);
  const x = 12;
  const y = H() - size - 12;
  riseWink("splash", size, x, y, 2600, SWIFT, 0.14);
  const from = { x: x + size * 0.55, y: y + size * 0.2 };
  targets(6).forEach((element, i) => {
    const box = element.getBoundingClientRect();
    const tx = rand(box.left + 4, Math.max(box.left + 4, box.right - 26));
    const delay = 450 + 120 * i;
    const drop = emojiPiece("💧", 22, delay + 480 + 1200);
    place(drop, { left: 0, top: 0, opacity: "0" });
    animate(drop, arc(from.x, from.y, tx, box.top - 18, 90, 0), { duration: 480, delay, easing: "ease-in", fill: "forwards" });
    animate(drop, [{ opacity: 0 }, { opacity: 1 }], { duration: 60, delay, fill: "forwards" });
    animate(
      drop,
      [
        { transform: `translate(${tx}px, ${box.top - 18}px)`, opacity: 1 },
        { transform: `translate(${tx}px, ${box.bottom - 14}px) scaleY(1.2)`, opacity: 0 },
      ],
      { duration: 1200, delay: delay + 480, easing: "ease-in", fill: "forwards" },
    );
    animate(element, [{ transform: "scale(1)" }, { transform: "scale(.97)", offset: 0.25 }, { transform: "scale(1)" }], {
      duration: 1600,
      delay: delay + 480,
      easing: SWIFT,
    });
    glow(element, "#3d9dff", { inset: true, duration: 1600, delay: delay + 480, peakAt: 0.25, scale: 0.97 });
  });
}

function bow() {
  const size = capped(45, 210);
  riseWink("bow", size, W() / 2 - size / 2, H() / 2 - size / 2, 2600, SWIFT, 0.16);
  targets().forEach((element, i) => {
    animate(
      element,
      [
        { transform: "perspective(600px) rotateX(0) translateY(0) scale(1)" },
        { transform: "perspective(600px) rotateX(28deg) translateY(4px) scale(.97)", offset: 0.45 },
        { transform: "perspective(600px) rotateX(28deg) translateY(4px) scale(.97)", offset: 0.6 },
        { transform: "perspective(600px) rotateX(0) translateY(0) scale(1)" },
      ],
      { duration: 900, delay: 500 + 70 * i, easing: "ease-in-out" },
    );
  });
}

export const CHOREOGRAPHIES: Readonly<Record<string, () => void>> = {
  confetti,
  hearts,
  disco,
  boom,
  knock,
  kiss,
  laugh,
  smash,
  idea,
  peek,
  ufo,
  splash,
  bow,
};
