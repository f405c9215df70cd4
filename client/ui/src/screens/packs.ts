// The interest step: five topic packs, exactly two picked.
export const PACKS = ["actu", "tech", "debats", "humour", "culture"] as const;
export type PackId = (typeof PACKS)[number];

// Tapping a picked pack unpicks it; picking a third drops the earlier of the two.
export function pickPack(picked: readonly PackId[], id: PackId): PackId[] {
  if (picked.includes(id)) return picked.filter((pack) => pack !== id);
  const next = [...picked, id];
  return next.length > 2 ? next.slice(next.length - 2) : next;
}

// The continue button's text key and values.
export function continueText(picked: number): { key: string; values?: Record<string, string | number> } {
  if (picked === 2) return { key: "on.continue.codes" };
  return { key: "on.continue.need", values: { n: 2 - picked, s: picked === 0 ? "s" : "" } };
}
