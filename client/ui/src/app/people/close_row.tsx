// "Tes proches": up to sixteen people one talks to or follows, newest first, each with their
// status; a tap opens the conversation.
import { useEffect, useState } from "preact/hooks";
import { t } from "../../i18n";
import { PersonAvatar } from "../../kit/person";
import type { ClosePerson } from "../../operations";
import { useApp } from "../../stores/app";
import { follows, people, statusOf } from "../../stores/people";
import { dmPeer } from "../../stores/ui";

// Asked again this often: the core fetches the statuses of the row's people each time.
const REFRESH_MS = 60_000;

export function CloseRow() {
  const [rows, setRows] = useState<ClosePerson[]>([]);
  const followCount = follows.value.length;
  useEffect(() => {
    let live = true;
    const load = () =>
      void people
        .close()
        .then((found) => live && setRows(found))
        .catch(() => null);
    load();
    const timer = setInterval(load, REFRESH_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [followCount]);
  if (rows.length === 0) return null;
  return (
    <section class="close-row" id="close-row" aria-labelledby="close-row-title">
      <h2 class="close-row-title" id="close-row-title">
        {t("feed.close")}
      </h2>
      <ul>
        {rows.map((row) => {
          // The status as the status store has it now, else as the row was made.
          const status = statusOf(row.pubkey);
          const shown = status ? (status.music ? `🎵 ${status.music}` : status.mood) : row.status;
          const ring = status ? !!(status.mood || status.music) : row.ring;
          return (
            <li key={row.pubkey}>
              <button
                type="button"
                class="close-person"
                onClick={() => {
                  dmPeer.value = row.pubkey;
                  void useApp.setTab("messages");
                }}
              >
                <PersonAvatar pubkey={row.pubkey} size={52} ring={ring} />
                <bdi class="close-name">{row.firstWord}</bdi>
                {shown && <span class="close-status" dir="auto">{shown}</span>}
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
