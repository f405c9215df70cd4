// "Tes proches": up to sixteen people one talks to or follows, newest first, each with their
// status; a tap opens the conversation.
import { useEffect, useState } from "preact/hooks";
import { t } from "../../i18n";
import { PersonAvatar } from "../../kit/person";
import type { ClosePerson } from "../../operations";
import { useApp } from "../../stores/app";
import { follows, people } from "../../stores/people";
import { dmPeer } from "../../stores/ui";

export function CloseRow() {
  const [rows, setRows] = useState<ClosePerson[]>([]);
  const followCount = follows.value.length;
  useEffect(() => {
    let live = true;
    void people
      .close()
      .then((found) => live && setRows(found))
      .catch(() => null);
    return () => {
      live = false;
    };
  }, [followCount]);
  if (rows.length === 0) return null;
  return (
    <section class="close-row" id="close-row" aria-labelledby="close-row-title">
      <h2 class="close-row-title" id="close-row-title">
        {t("feed.close")}
      </h2>
      <ul>
        {rows.map((row) => (
          <li key={row.pubkey}>
            <button
              type="button"
              class="close-person"
              onClick={() => {
                dmPeer.value = row.pubkey;
                void useApp.setTab("messages");
              }}
            >
              <PersonAvatar pubkey={row.pubkey} size={52} ring={row.ring} />
              <bdi class="close-name">{row.firstWord}</bdi>
              {row.status && <span class="close-status" dir="auto">{row.status}</span>}
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
