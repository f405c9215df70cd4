// An effect's picture on a line or in the picker: its wink image, or its emoji when it has none
// (or when the image cannot be shown).
import { useState } from "preact/hooks";
import { effectInfo, winkUrl } from "./catalogue";

export function EffectGlyph({ fx, size }: { fx: string | null | undefined; size: number }) {
  const info = effectInfo(fx);
  const [broken, setBroken] = useState(false);
  if (info?.wink && !broken)
    return <img class="fx-glyph" src={winkUrl(info.id)} alt="" width={size} height={size} draggable={false} onError={() => setBroken(true)} />;
  return (
    <span class="emoji fx-glyph-emoji" aria-hidden="true" style={{ fontSize: `${Math.round(size * 0.82)}px` }}>
      {info?.emoji ?? "✨"}
    </span>
  );
}
