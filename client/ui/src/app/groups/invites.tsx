// The invitation block of the group information (admins): the live codes, each with "Copier" and
// "Révoquer", and "Créer un lien d’invitation", which shows the new code with "Copier" and its QR
// code, drawn by the core.
import type { JSX } from "preact";
import { useEffect, useState } from "preact/hooks";
import { t } from "../../i18n";
import { Button } from "../../kit/button";
import type { InviteCode } from "../../operations";
import { groups } from "../../stores/groups";
import { showToast } from "../../stores/ui";
import { copyText, toastError } from "./feedback";
import { inviteLabel } from "./logic";

async function copy(code: string) {
  if (await copyText(code)) showToast(t("group.invite.copied"));
  else showToast(t("group.invite.copyFailed"), "error");
}

export function InviteBlock({ groupKey, name }: { groupKey: string; name: string }): JSX.Element {
  const [live, setLive] = useState<InviteCode[]>([]);
  const [made, setMade] = useState<InviteCode | null>(null);
  const [picture, setPicture] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const reload = () =>
    groups
      .listInvites(groupKey)
      .then((list) => setLive(Array.isArray(list) ? list : []))
      .catch((error) => toastError(error));
  useEffect(() => void reload(), [groupKey]);
  // The code just made shows in full above; the list holds the others.
  const others = live.filter((invite) => invite.secret !== made?.secret);
  const create = async () => {
    setBusy(true);
    try {
      const invite = await groups.createInvite(groupKey);
      if (!invite) {
        showToast(t("group.failed"), "error");
        return;
      }
      setMade(invite);
      setPicture(null);
      void reload();
      setPicture(await groups.inviteQr(invite.code));
    } catch (error) {
      toastError(error);
    } finally {
      setBusy(false);
    }
  };
  const revoke = async (invite: InviteCode) => {
    try {
      await groups.revokeInvite(invite.secret);
      if (made?.secret === invite.secret) {
        setMade(null);
        setPicture(null);
      }
      await reload();
    } catch (error) {
      toastError(error);
    }
  };
  return (
    <section class="invite-block" id="invite-block" aria-labelledby="invite-title">
      <h3 class="members-heading" id="invite-title">
        {t("group.invite.title")}
      </h3>
      <p class="field-hint">{t("group.invite.hint")}</p>
      {made && (
        <div class="invite-made" id="invite-made">
          {picture && <img class="invite-qr" id="invite-qr" src={picture} width={184} height={184} alt={t("group.invite.qr", { name })} />}
          <div class="invite-code-box">
            <label class="field-label" for="invite-code">
              {t("group.invite.code")}
            </label>
            <textarea id="invite-code" class="input invite-code" rows={4} readOnly value={made.code} spellcheck={false} />
            <div class="invite-made-actions">
              <Button kind="primary" class="btn-small" icon="copy" id="invite-copy" onClick={() => void copy(made.code)}>
                {t("group.invite.copy")}
              </Button>
              <Button kind="ghost" class="btn-small is-danger" id="invite-revoke" onClick={() => void revoke(made)}>
                {t("group.invite.revoke")}
              </Button>
            </div>
          </div>
        </div>
      )}
      {others.length > 0 && (
        <ul class="invite-list" id="invite-list">
          {others.map((invite) => (
            <li key={invite.secret} class="invite-row" data-secret={invite.secret}>
              <code class="invite-label">{inviteLabel(invite.secret)}</code>
              <Button kind="secondary" class="btn-small" icon="copy" label={`${t("group.invite.copy")} ${inviteLabel(invite.secret)}`} onClick={() => void copy(invite.code)}>
                {t("group.invite.copy")}
              </Button>
              <Button kind="ghost" class="btn-small is-danger" label={`${t("group.invite.revoke")} ${inviteLabel(invite.secret)}`} onClick={() => void revoke(invite)}>
                {t("group.invite.revoke")}
              </Button>
            </li>
          ))}
        </ul>
      )}
      <Button kind="secondary" icon="key" id="invite-create" busy={busy} onClick={() => void create()}>
        {t("group.invite.create")}
      </Button>
    </section>
  );
}
