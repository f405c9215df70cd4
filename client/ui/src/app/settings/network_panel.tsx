// "Réseau": the working relays with their live statuses, adding and removing one, and what
// waits in the outbox for the network to come back.
import { useState } from "preact/hooks";
import { t } from "../../i18n";
import { Button } from "../../kit/button";
import { TextField } from "../../kit/fields";
import { Icon } from "../../kit/icons";
import type { RelayStatus } from "../../operations";
import { outboxCount, relayLabel, relayList, relays, openRelays } from "../../stores/relays";
import { showToast } from "../../stores/ui";
import { errorText } from "../../error_text";

// The core answers a refused address with the French text; the page shows it in the user's language.
const INSECURE_FR = "Adresse refusée : un relais sur Internet";

const STATUS_KEY: Record<RelayStatus, string> = {
  open: "net.status.open",
  closed: "net.status.closed",
  connecting: "net.status.connecting",
};

function RelayRows() {
  const list = relayList.value;
  const last = list.length <= 1;
  return (
    <ul class="relay-rows" id="relay-rows">
      {list.map((relay) => (
        <li class={`relay-row is-${relay.status}`} key={relay.url} data-relay={relay.url}>
          <span class="relay-light" aria-hidden="true" />
          <span class="relay-url">
            <bdi dir="ltr">{relayLabel(relay.url)}</bdi>
          </span>
          <span class="relay-status">{t(STATUS_KEY[relay.status] ?? "net.status.connecting")}</span>
          <button
            type="button"
            class="icon-btn relay-remove"
            disabled={last}
            aria-label={t("net.remove", { relay: relayLabel(relay.url) })}
            title={last ? t("net.remove.last") : t("net.remove", { relay: relayLabel(relay.url) })}
            onClick={() =>
              void relays
                .remove(relay.url)
                .then((removed) => removed && showToast(t("net.removed"), "ok"))
                .catch((error: Error) => showToast(errorText(error), "error"))
            }
          >
            <Icon name="trash" size={18} />
          </button>
        </li>
      ))}
    </ul>
  );
}

function AddRelay() {
  const [address, setAddress] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const submit = async (event: Event) => {
    event.preventDefault();
    const url = address.trim();
    if (!url) return;
    setBusy(true);
    try {
      const added = await relays.add(url);
      if (added) {
        setAddress("");
        setError(null);
        showToast(t("net.added"), "ok");
      } else {
        setError(t("net.already"));
      }
    } catch (failure) {
      const text = (failure as Error).message ?? "";
      setError(text.startsWith(INSECURE_FR) ? t("relay.insecure") : errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  return (
    <form class="relay-add" id="relay-add" onSubmit={(event) => void submit(event)}>
      <TextField
        label={t("net.add.label")}
        value={address}
        onInput={(value) => {
          setAddress(value);
          setError(null);
        }}
        placeholder="wss://"
        spellcheck={false}
        autoComplete="off"
        hint={t("net.add.hint")}
        error={error}
      />
      <Button type="submit" kind="secondary" icon="check" busy={busy} disabled={!address.trim()}>
        {t("net.add")}
      </Button>
    </form>
  );
}

export function NetworkPanel() {
  const open = openRelays.value;
  const total = relayList.value.length;
  const waiting = outboxCount.value;
  return (
    <>
      <section class="card net-panel" id="net-relays" aria-labelledby="net-relays-title">
        <h3 class="card-title" id="net-relays-title">
          {t("net.relays", { open, total })}
        </h3>
        <p class="muted">{open > 0 ? t("ctx.ok") : t("ctx.ko")}</p>
        <RelayRows />
        <AddRelay />
      </section>
      <section class="card net-panel" id="net-outbox" aria-labelledby="net-outbox-title">
        <h3 class="card-title" id="net-outbox-title">
          {t("net.outbox")}
        </h3>
        <p class="net-outbox-count">
          <span class="big-number" id="outbox-count">
            {waiting}
          </span>
          <span>{t("net.outbox.count", { n: waiting })}</span>
        </p>
        <p class="muted">{waiting > 0 ? t("net.outbox.waiting") : t("net.outbox.empty")}</p>
      </section>
    </>
  );
}
