// The effects, in the picker's order: id, the emoji of the picker and of the line, the wink
// image when there is one, and the emoji shown alone when the system asks for reduced motion.
export interface EffectInfo {
  id: string;
  emoji: string;
  wink: boolean;
  calm: string;
}

const fx = (id: string, emoji: string, wink: boolean, calm = "✨"): EffectInfo => ({ id, emoji, wink, calm });

export const EFFECTS: readonly EffectInfo[] = [
  fx("wizz", "⚡", false),
  fx("confetti", "🎉", false, "🎉"),
  fx("hearts", "💕", false, "💕"),
  fx("disco", "🪩", false, "🪩"),
  fx("boom", "💥", false, "💥"),
  fx("knock", "✊", true, "✊"),
  fx("kiss", "😘", true, "💋"),
  fx("laugh", "😂", true, "😂"),
  fx("smash", "🎸", true, "🎸"),
  fx("idea", "💡", true, "💡"),
  fx("peek", "🫣", true, "🫣"),
  fx("ufo", "🛸", true, "🛸"),
  fx("splash", "💦", true, "💦"),
  fx("bow", "🙇", true, "🙇"),
  fx("dance", "🕺", true),
];

const BY_ID = new Map(EFFECTS.map((effect) => [effect.id, effect]));

export function effectInfo(id: string | null | undefined): EffectInfo | null {
  return (id && BY_ID.get(id)) || null;
}

export function winkUrl(id: string): string {
  return `wink-${id}.webp`;
}
