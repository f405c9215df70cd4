// The dance stage: the dance clip at the bottom centre, keyed frame by frame onto a canvas at
// most 320 px wide. One stage at a time: a newer dance replaces the one still running.
import { soundsOn } from "../../../sound/sound";
import { keyGreen } from "./keying";
import { animate, reducedMotion, SWIFT } from "./layer";

const MAX_CANVAS = 320;
const UNKNOWN_LENGTH_S = 9.5;
let running: { stop: () => void } | null = null;

function clipFile(): string {
  const probe = document.createElement("video");
  return probe.canPlayType('video/webm; codecs="vp9, opus"') ? "dance.webm" : "dance.mp4";
}

export function danceRunning(): boolean {
  return running !== null;
}

export function showDance(): void {
  running?.stop();
  const stage = document.createElement("div");
  stage.className = "fx-stage";
  stage.setAttribute("aria-hidden", "true");
  const canvas = document.createElement("canvas");
  canvas.className = "fx-stage-canvas";
  stage.appendChild(canvas);
  document.body.appendChild(stage);
  const video = document.createElement("video");
  video.playsInline = true;
  video.preload = "auto";
  video.muted = !soundsOn();
  const draw = canvas.getContext("2d", { willReadFrequently: true });
  let frame = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let ended = false;
  let sized = false;

  const stop = () => {
    if (ended) return;
    ended = true;
    cancelAnimationFrame(frame);
    clearTimeout(timer);
    try {
      video.pause();
      video.removeAttribute("src");
      video.load();
    } catch {
      // Gone anyway.
    }
    stage.remove();
    if (running?.stop === stop) running = null;
  };
  const finish = () => {
    if (ended) return;
    const out = animate(stage, [{ opacity: 1, transform: "translate(-50%, 0)" }, { opacity: 0, transform: "translate(-50%, 40px)" }], {
      duration: 400,
      easing: "ease-in",
      fill: "forwards",
    });
    clearTimeout(timer);
    timer = setTimeout(stop, out ? 420 : 0);
  };
  running = { stop };

  animate(
    stage,
    reducedMotion()
      ? [{ opacity: 0, transform: "translate(-50%, 0)" }, { opacity: 1, transform: "translate(-50%, 0)" }]
      : [{ opacity: 0, transform: "translate(-50%, 60px)" }, { opacity: 1, transform: "translate(-50%, 0)" }],
    { duration: 500, easing: SWIFT, fill: "forwards" },
  );
  // Without a known length the stage gives up after 9.5 s and a little.
  timer = setTimeout(finish, UNKNOWN_LENGTH_S * 1000 + 400);

  const paint = () => {
    if (ended) return;
    try {
      if (draw && video.readyState >= 2 && video.videoWidth > 0) {
        if (!sized) {
          sized = true;
          const width = Math.min(MAX_CANVAS, video.videoWidth);
          canvas.width = width;
          canvas.height = Math.round((video.videoHeight * width) / video.videoWidth);
        }
        draw.drawImage(video, 0, 0, canvas.width, canvas.height);
        const image = draw.getImageData(0, 0, canvas.width, canvas.height);
        keyGreen(image.data);
        draw.putImageData(image, 0, 0);
      }
    } catch {
      // A frame that cannot be drawn is skipped.
    }
    frame = requestAnimationFrame(paint);
  };

  video.addEventListener("ended", finish);
  video.addEventListener("error", finish);
  video.addEventListener("loadedmetadata", () => {
    if (ended || !Number.isFinite(video.duration) || video.duration <= 0) return;
    clearTimeout(timer);
    timer = setTimeout(finish, video.duration * 1000 + 400);
  });
  // The clip straight from the page's files: media elements load from the desktop window's
  // own scheme, where fetch is not answered.
  video.src = clipFile();
  void (async () => {
    try {
      await video.play();
    } catch {
      if (ended) return;
      // Playing with sound was refused: muted then.
      video.muted = true;
      await video.play();
    }
    frame = requestAnimationFrame(paint);
  })().catch(finish);
}
