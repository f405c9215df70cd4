// "Nouveau groupe": a name, at least two people (at most 63), then "Créer".
import type { JSX } from "preact";
import { useState } from "preact/hooks";
import { t } from "../../i18n";
import { Button } from "../../kit/button";
import { TextField } from "../../kit/fields";
import { Sheet } from "../../kit/overlay";
import { groups } from "../../stores/groups";
import { showToast } from "../../stores/ui";
import { personName } from "../messages/names";
import { toastError } from "./feedback";
import { createCheck, MAX_OTHER_MEMBERS, NAME_MAX, NEW_GROUP_CANDIDATES } from "./logic";
import { PeoplePicker } from "./picker";

export function NewGroupSheet({ onClose, onCreated }: { onClose: () => void; onCreated: (key: string) => void }): JSX.Element {
  const [name, setName] = useState("");
  const [picked, setPicked] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const check = createCheck(name, picked.length);
  const toggle = (pubkey: string) =>
    setPicked((now) => (now.includes(pubkey) ? now.filter((key) => key !== pubkey) : [...now, pubkey]));
  const create = async () => {
    if (check !== "ok" || busy) return;
    setBusy(true);
    try {
      const key = await groups.createGroup(name.trim(), picked);
      showToast(t("group.created"));
      onCreated(key);
      onClose();
    } catch (error) {
      // A group the store cannot find after writing it is told in plain words; any other refusal
      // (the member cap, a locked vault) with the core's own text.
      if (error instanceof Error && error.message.startsWith("createGroup:")) showToast(t("group.failed"), "error");
      else toastError(error);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Sheet title={t("group.new.title")} onClose={onClose}>
      <form
        class="group-form"
        id="new-group"
        onSubmit={(event) => {
          event.preventDefault();
          void create();
        }}
      >
        <TextField label={t("group.name.placeholder")} value={name} onInput={setName} maxLength={NAME_MAX} name="group-name" placeholder={t("group.name.placeholder")} />
        <div class="group-picked" aria-live="polite">
          <p class={`field-hint ${check === "many" ? "is-warn" : ""}`} id="new-group-hint">
            {check === "many" ? t("group.cap", { n: MAX_OTHER_MEMBERS }) : t("group.members.hint")}
          </p>
          {picked.length > 0 && (
            <ul class="chips" aria-label={t("group.picked", { n: picked.length })}>
              {picked.map((pubkey) => (
                <li key={pubkey}>
                  <button type="button" class="chip is-on" aria-label={`${t("group.unpick")} ${personName(pubkey)}`} onClick={() => toggle(pubkey)}>
                    <bdi>{personName(pubkey)}</bdi>
                    <span aria-hidden="true">×</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
        <PeoplePicker id="new-group-people" exclude={[]} limit={NEW_GROUP_CANDIDATES} picked={picked} onToggle={toggle} />
        <div class="sheet-actions">
          <Button kind="secondary" onClick={onClose}>
            {t("chat.cancel")}
          </Button>
          <Button type="submit" id="new-group-create" disabled={check !== "ok"} busy={busy}>
            {busy ? t("group.creating") : t("group.create")}
          </Button>
        </div>
      </form>
    </Sheet>
  );
}
