// The page's sound module: the three sound files ("ping", "send", "wizz"), the synthesized
// effect sounds, vibration, and the call tones. Sounds follow the `sounds` switch of the look;
// call tones sound whatever it says, on an audio context of their own. Every play reports itself
// as a "vestrel:sound" event on the document, which is how tests and tools can listen.
import type { Bridge, JsonObject } from "../bridge";
import { lookState } from "../stores/look";
import { effectSoundLength, HANG_UP, RING_BACK, RINGING_ROUND, scheduleEffectSound, scheduleTone, type Tone } from "./tones";
import { pageBytes } from "../page_file";

export type SoundName = "ping" | "send" | "wizz";
const NAMES: readonly SoundName[] = ["ping", "send", "wizz"];
const VOLUME = 0.9;
const PING_GAP_MS = 750;

let ctx: AudioContext | null = null;
let callCtx: AudioContext | null = null;
let primed = false;
const players = new Map<SoundName, HTMLAudioElement>();
let wizzBuffer: AudioBuffer | null = null;
let lastPing = -Infinity;

export function soundsOn(): boolean {
  return lookState.value.sounds !== false;
}

function report(kind: "sound" | "effect" | "call" | "vibrate", name: string) {
  try {
    document.dispatchEvent(new CustomEvent("vestrel:sound", { detail: { kind, name } }));
  } catch {
    // Reporting never stops a sound.
  }
}

// The file of a sound in the first encoding this engine plays: Ogg first (free codecs only in
// the desktop window), MP3 otherwise.
export function soundFile(name: SoundName): string {
  const probe = typeof Audio === "function" ? new Audio() : null;
  const ogg = probe?.canPlayType?.('audio/ogg; codecs="vorbis"') ?? "";
  return ogg ? `${name}.ogg` : `${name}.mp3`;
}

function newContext(): AudioContext | null {
  try {
    const Ctor = window.AudioContext ?? (window as unknown as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;
    return Ctor ? new Ctor() : null;
  } catch {
    return null;
  }
}

// Creates the audio context, preloads the three files and decodes the wizz sound. Once.
export function prime(): void {
  if (primed) return;
  primed = true;
  ctx = newContext();
  for (const name of NAMES) {
    const player = new Audio();
    player.preload = "auto";
    player.src = soundFile(name);
    players.set(name, player);
  }
  void pageBytes(soundFile("wizz"))
    .then((bytes) => ctx?.decodeAudioData(bytes))
    .then((buffer) => (wizzBuffer = buffer ?? null))
    .catch(() => undefined);
}

function resume() {
  if (ctx && ctx.state === "suspended") void ctx.resume().catch(() => undefined);
}

function playBuffer(buffer: AudioBuffer) {
  if (!ctx) return;
  const source = ctx.createBufferSource();
  const gain = ctx.createGain();
  gain.gain.value = VOLUME;
  source.buffer = buffer;
  source.connect(gain).connect(ctx.destination);
  source.start();
}

// A named sound; nothing when sounds are off. "ping" at most every 750 ms.
export function playSound(name: SoundName): void {
  try {
    if (!soundsOn()) return;
    if (name === "ping") {
      const now = performance.now();
      if (now - lastPing < PING_GAP_MS) return;
      lastPing = now;
    }
    prime();
    resume();
    report("sound", name);
    const player = players.get(name);
    if (!player) return;
    player.currentTime = 0;
    player.volume = VOLUME;
    const playing = player.play();
    if (name === "wizz") {
      void playing?.catch(() => {
        if (wizzBuffer) playBuffer(wizzBuffer);
      });
    } else {
      void playing?.catch(() => undefined);
    }
  } catch {
    // A sound that cannot play is skipped.
  }
}

// The synthesized sound of an effect id (or "vanish"); nothing when sounds are off.
export function playEffectSound(id: string): void {
  try {
    if (!soundsOn()) return;
    prime();
    resume();
    if (!ctx) return;
    report("effect", id);
    scheduleEffectSound(ctx, ctx.destination, id, ctx.currentTime + 0.02);
  } catch {
    // An effect whose sound fails simply plays silent.
  }
}

export { effectSoundLength };

// A vibration pattern, on devices that can.
export function vibrate(pattern: number | number[]): void {
  try {
    if (typeof navigator !== "undefined" && typeof navigator.vibrate === "function") navigator.vibrate(pattern);
    report("vibrate", Array.isArray(pattern) ? pattern.join("-") : String(pattern));
  } catch {
    // Desktops have no vibration.
  }
}

function callContext(): AudioContext | null {
  if (!callCtx) callCtx = newContext();
  if (callCtx?.state === "suspended") void callCtx.resume().catch(() => undefined);
  return callCtx;
}

function playTones(tones: readonly Tone[], offset = 0) {
  const audio = callContext();
  if (!audio) return;
  const start = audio.currentTime + 0.02 + offset;
  for (const t of tones) scheduleTone(audio, audio.destination, t, start);
}

// Incoming call: every 2200 ms two rounds of the three-note call, 0.55 s apart, with vibration.
// Returns the stop operation.
export function startRinging(): () => void {
  const round = () => {
    try {
      report("call", "ringing");
      playTones(RINGING_ROUND);
      playTones(RINGING_ROUND, 0.55);
    } catch {
      // Ringing goes on without sound.
    }
  };
  vibrate([400, 200, 400, 1200]);
  round();
  const timer = setInterval(() => {
    round();
    vibrate([400, 200, 400]);
  }, 2200);
  return () => {
    clearInterval(timer);
    vibrate(0);
  };
}

// Outgoing call: 440 and 480 Hz together for 1 s, every 4000 ms. Returns the stop operation.
export function startRingBack(): () => void {
  const beep = () => {
    try {
      report("call", "ringback");
      playTones(RING_BACK);
    } catch {
      // Ring-back goes on without sound.
    }
  };
  beep();
  const timer = setInterval(beep, 4000);
  return () => {
    clearInterval(timer);
    vibrate(0);
  };
}

export function playHangUp(): void {
  try {
    report("call", "hangup");
    playTones(HANG_UP);
  } catch {
    // Skipped.
  }
}

// The first press or key anywhere primes the audio; the core's "sound" events play.
export function attachSound(bridge: Bridge): () => void {
  const first = () => {
    prime();
    resume();
  };
  window.addEventListener("pointerdown", first, { capture: true });
  window.addEventListener("keydown", first, { capture: true });
  const off = bridge.on("sound", (message: JsonObject) => {
    const name = message.name;
    if (name === "ping" || name === "send" || name === "wizz") playSound(name);
    if (typeof message.vibrate === "number" && message.vibrate > 0) vibrate(message.vibrate);
  });
  return () => {
    off();
    window.removeEventListener("pointerdown", first, { capture: true });
    window.removeEventListener("keydown", first, { capture: true });
  };
}
