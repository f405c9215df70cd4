// How long ago something was written, as the feed shows it: "à l’instant" under 45 seconds,
// then whole minutes, hours and days, and beyond 30 days the day and the short month. Between 45
// and 59 seconds it says "1 min": a note is never "0 min" old.
import { language, t, type Translate } from "../i18n";

const MINUTE = 60;
const HOUR = 3600;
const DAY = 86400;

export function relativeTime(createdAt: number, nowMs = Date.now(), translate: Translate = t, lang = language()): string {
  const age = Math.max(0, Math.floor(nowMs / 1000) - createdAt);
  if (age < 45) return translate("time.now");
  if (age < HOUR) return translate("time.min", { n: Math.max(1, Math.floor(age / MINUTE)) });
  if (age < DAY) return translate("time.h", { n: Math.floor(age / HOUR) });
  if (age < 30 * DAY) return translate("time.d", { n: Math.floor(age / DAY) });
  return new Intl.DateTimeFormat(lang, { day: "numeric", month: "short" }).format(new Date(createdAt * 1000));
}
