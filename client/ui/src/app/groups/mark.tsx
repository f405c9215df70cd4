// The mark of a group wherever one shows: a rounded tile in two hues drawn from its key, with the
// group glyph.
import type { JSX } from "preact";
import { Icon } from "../../kit/icons";

export function GroupMark({ seed, size = 44 }: { seed: string; size?: number }): JSX.Element {
  let hash = 0;
  for (const char of seed) hash = (hash * 31 + char.charCodeAt(0)) >>> 0;
  const hue = hash % 360;
  const hue2 = (hue + 50 + ((hash >> 9) % 70)) % 360;
  return (
    <span
      class="group-mark"
      aria-hidden="true"
      style={{
        width: `${size}px`,
        height: `${size}px`,
        background: `linear-gradient(135deg, hsl(${hue} 62% 56%), hsl(${hue2} 66% 40%))`,
      }}
    >
      <Icon name="groups" size={Math.round(size * 0.5)} />
    </span>
  );
}
