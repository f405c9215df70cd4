// Someone the user follows announced a new account: it is offered, never followed without the
// user's word.
import { useState } from "preact/hooks";
import { t } from "../../i18n";
import { Button } from "../../kit/button";
import { PersonAvatar, PersonName } from "../../kit/person";
import { appState, useApp } from "../../stores/app";
import { showToast } from "../../stores/ui";
import { errorText } from "../../error_text";

export function SuccessorPanel() {
  const offers = appState().migrationSuggestions ?? [];
  const [busy, setBusy] = useState<string | null>(null);
  if (offers.length === 0) return null;

  const answer = async (from: string, follow: boolean) => {
    setBusy(from);
    try {
      if (follow) await useApp.followSuccessor(from);
      else await useApp.dismissSuccessor(from);
    } catch (e) {
      showToast(errorText(e) || t("mig.failed"), "error");
    } finally {
      setBusy(null);
    }
  };

  return (
    <section class="card migration" id="successor-panel" aria-labelledby="successor-title">
      <h2 class="card-title" id="successor-title">
        {t("succ.title")}
      </h2>
      <p>{t("succ.text")}</p>
      <ul class="successor-list">
        {offers.map((offer) => (
          <li key={offer.from} class="successor-offer">
            <span class="successor-person">
              <PersonAvatar pubkey={offer.from} size={32} />
              <PersonName pubkey={offer.from} />
            </span>
            <span aria-hidden="true">→</span>
            <span class="successor-person">
              <PersonAvatar pubkey={offer.to} size={32} />
              <PersonName pubkey={offer.to} />
            </span>
            <Button
              kind="primary"
              class="successor-follow"
              busy={busy === offer.from}
              onClick={() => void answer(offer.from, true)}
            >
              {t("succ.follow")}
            </Button>
            <Button kind="secondary" class="successor-dismiss" onClick={() => void answer(offer.from, false)}>
              {t("succ.dismiss")}
            </Button>
          </li>
        ))}
      </ul>
    </section>
  );
}
