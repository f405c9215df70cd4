// The few colours that style sheets need with transparency are also given as "r, g, b"
// triplets (for rgba()), read from the colours in force: the window's engine may predate
// color-mix().
const SOURCES: Readonly<Record<string, string>> = {
  "--rgb-brass": "--color-brass",
  "--rgb-accent-2": "--accent-2",
  "--rgb-bg": "--bg",
  "--rgb-surface": "--surface-solid",
};

export function hexTriplet(colour: string): string | null {
  const match = /^#([0-9a-f]{6})$/i.exec(colour.trim());
  if (!match) return null;
  const value = parseInt(match[1], 16);
  return `${(value >> 16) & 255}, ${(value >> 8) & 255}, ${value & 255}`;
}

export function writeColourTriplets(): void {
  const root = document.documentElement;
  const style = getComputedStyle(root);
  for (const [name, source] of Object.entries(SOURCES)) {
    const triplet = hexTriplet(style.getPropertyValue(source));
    if (triplet) root.style.setProperty(name, triplet);
  }
}
