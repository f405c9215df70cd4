// How long ago something happened, in the words of the emergency status: "à l’instant",
// "il y a 5 min", "il y a 3 h", "il y a 2 j", and past 30 days "le " with a short date.
import type { Translate } from "../../i18n";

const MINUTE = 60;
const HOUR = 3600;
const DAY = 86400;

export function ageText(thenS: number, nowMs: number, t: Translate, lang = "fr"): string {
  const elapsed = Math.max(0, Math.floor(nowMs / 1000) - thenS);
  if (elapsed < MINUTE) return t("dur.age.now");
  if (elapsed < HOUR) return t("dur.age.min", { n: Math.floor(elapsed / MINUTE) });
  if (elapsed < DAY) return t("dur.age.h", { n: Math.floor(elapsed / HOUR) });
  if (elapsed < 30 * DAY) return t("dur.age.d", { n: Math.floor(elapsed / DAY) });
  const date = new Date(thenS * 1000).toLocaleDateString(lang, { day: "numeric", month: "short", year: "numeric" });
  return t("dur.age.date", { date });
}
