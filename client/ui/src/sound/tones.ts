// The synthesized sounds of the effects: each is a few tones (one oscillator each, with an
// exponential rise to its peak in 10 ms and an exponential fall to silence at the end of its
// length), and "vanish" adds a band-passed noise sweep. Times are seconds from the start.
export type Wave = "sine" | "square" | "sawtooth" | "triangle";

export interface Tone {
  wave: Wave;
  freq: number;
  at: number;
  length: number;
  peak: number;
}

const tone = (wave: Wave, freq: number, at: number, length: number, peak: number): Tone => ({ wave, freq, at, length, peak });

export const EFFECT_TONES: Readonly<Record<string, readonly Tone[]>> = {
  knock: [tone("sine", 180, 0, 0.07, 0.16), tone("sine", 160, 0.16, 0.07, 0.14), tone("sine", 150, 0.32, 0.09, 0.12)],
  kiss: [tone("sine", 620, 0, 0.08, 0.08), tone("sine", 880, 0.1, 0.12, 0.07)],
  laugh: [
    tone("square", 420, 0, 0.06, 0.05),
    tone("square", 520, 0.1, 0.06, 0.05),
    tone("square", 380, 0.2, 0.08, 0.05),
    tone("square", 560, 0.3, 0.1, 0.04),
  ],
  smash: [tone("sawtooth", 90, 0, 0.18, 0.16), tone("square", 140, 0.05, 0.22, 0.08)],
  idea: [tone("triangle", 784, 0, 0.1, 0.08), tone("triangle", 1175, 0.12, 0.18, 0.09)],
  peek: [tone("sine", 330, 0, 0.12, 0.07), tone("sine", 262, 0.18, 0.16, 0.06)],
  ufo: [tone("sine", 880, 0, 0.4, 0.07), tone("sine", 990, 0.12, 0.4, 0.05)],
  splash: [tone("sine", 240, 0, 0.05, 0.1), tone("triangle", 180, 0.08, 0.12, 0.08)],
  bow: [tone("sine", 196, 0, 0.2, 0.08)],
  boom: [tone("sawtooth", 90, 0, 0.28, 0.18), tone("square", 55, 0.04, 0.32, 0.1)],
  disco: [tone("triangle", 523, 0, 0.08, 0.09), tone("triangle", 659, 0.1, 0.08, 0.09), tone("triangle", 784, 0.2, 0.12, 0.1)],
  hearts: [tone("sine", 698, 0, 0.1, 0.08), tone("sine", 880, 0.12, 0.14, 0.08)],
  vanish: [tone("sine", 1760, 0.32, 0.25, 0.025), tone("sine", 2349, 0.42, 0.3, 0.02)],
};

// Every other id (confetti among them).
export const OTHER_TONES: readonly Tone[] = [
  tone("triangle", 1200, 0, 0.05, 0.06),
  tone("triangle", 1600, 0.08, 0.05, 0.05),
  tone("triangle", 2000, 0.16, 0.08, 0.05),
];

export function tonesOf(id: string): readonly Tone[] {
  return Object.prototype.hasOwnProperty.call(EFFECT_TONES, id) ? EFFECT_TONES[id] : OTHER_TONES;
}

const FLOOR = 0.0001;
const RISE = 0.01;
const TAIL = 0.02;

// One tone on `destination`, `start` being the context time of the sound's beginning.
export function scheduleTone(ctx: BaseAudioContext, destination: AudioNode, t: Tone, start: number): void {
  const osc = ctx.createOscillator();
  const gain = ctx.createGain();
  const at = start + t.at;
  osc.type = t.wave;
  osc.frequency.setValueAtTime(t.freq, at);
  gain.gain.setValueAtTime(FLOOR, at);
  gain.gain.exponentialRampToValueAtTime(t.peak, at + RISE);
  gain.gain.exponentialRampToValueAtTime(FLOOR, at + t.length);
  osc.connect(gain).connect(destination);
  osc.start(at);
  osc.stop(at + t.length + TAIL);
}

// The noise sweep of "vanish": 1.1 s of white noise through a band-pass (Q 1.4) whose centre
// rises from 600 to 5200 Hz over 0.9 s, its gain rising to 0.09 at 0.35 s and gone at 1.05 s.
export function scheduleNoiseSweep(ctx: BaseAudioContext, destination: AudioNode, start: number): void {
  const length = Math.floor(ctx.sampleRate * 1.1);
  const buffer = ctx.createBuffer(1, length, ctx.sampleRate);
  const data = buffer.getChannelData(0);
  for (let i = 0; i < length; i++) data[i] = Math.random() * 2 - 1;
  const source = ctx.createBufferSource();
  source.buffer = buffer;
  const filter = ctx.createBiquadFilter();
  filter.type = "bandpass";
  filter.Q.value = 1.4;
  filter.frequency.setValueAtTime(600, start);
  filter.frequency.exponentialRampToValueAtTime(5200, start + 0.9);
  const gain = ctx.createGain();
  gain.gain.setValueAtTime(FLOOR, start);
  gain.gain.exponentialRampToValueAtTime(0.09, start + 0.35);
  gain.gain.exponentialRampToValueAtTime(FLOOR, start + 1.05);
  source.connect(filter).connect(gain).connect(destination);
  source.start(start);
  source.stop(start + 1.1);
}

// The whole sound of an effect id (or "vanish") from `start`.
export function scheduleEffectSound(ctx: BaseAudioContext, destination: AudioNode, id: string, start: number): void {
  if (id === "vanish") scheduleNoiseSweep(ctx, destination, start);
  for (const t of tonesOf(id)) scheduleTone(ctx, destination, t, start);
}

// How long the sound of an id lasts, in seconds.
export function effectSoundLength(id: string): number {
  const tones = Math.max(...tonesOf(id).map((t) => t.at + t.length + TAIL));
  return id === "vanish" ? Math.max(tones, 1.1) : tones;
}

// Call tones: ringing rounds, ring-back and the hang-up tone.
export const RINGING_ROUND: readonly Tone[] = [
  tone("triangle", 784, 0, 0.16, 0.16),
  tone("triangle", 988, 0.17, 0.16, 0.16),
  tone("triangle", 1319, 0.34, 0.2, 0.14),
];
export const RING_BACK: readonly Tone[] = [tone("sine", 440, 0, 1, 0.07), tone("sine", 480, 0, 1, 0.05)];
export const HANG_UP: readonly Tone[] = [tone("sine", 620, 0, 0.12, 0.1), tone("sine", 460, 0.15, 0.18, 0.1)];
