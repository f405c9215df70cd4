// The green-screen key of the dance clip: a pixel whose green exceeds 80 and exceeds both red
// and blue by more than 12 loses alpha in proportion to min(1, (excess − 12) ÷ 32), and its green
// is pulled down by up to 35 % (which takes the green fringe off the dancer's edges).
export function keyGreen(rgba: Uint8ClampedArray): void {
  for (let i = 0; i < rgba.length; i += 4) {
    const g = rgba[i + 1];
    if (g <= 80) continue;
    const excess = g - (rgba[i] > rgba[i + 2] ? rgba[i] : rgba[i + 2]);
    if (excess <= 12) continue;
    const k = excess >= 44 ? 1 : (excess - 12) / 32;
    rgba[i + 3] = rgba[i + 3] * (1 - k);
    rgba[i + 1] = g * (1 - 0.35 * k);
  }
}
