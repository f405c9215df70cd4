// A person's page, above the frame: cover, picture, name, status and about, and what one can do
// with them (write, follow, unfollow, hide). For oneself: the way to the profile editor.
import { useEffect, useState } from "preact/hooks";
import { t } from "../../i18n";
import { Button } from "../../kit/button";
import { Sheet } from "../../kit/overlay";
import { PersonAvatar, PersonName } from "../../kit/person";
import { appState, useApp } from "../../stores/app";
import { coverHue, displayName, isFollowed, people, profile, statusOf } from "../../stores/people";
import { dmPeer, openPerson, profileEditor, showToast } from "../../stores/ui";
import { feedCalls } from "../../stores/feed";
import { NoteCard } from "../feed/note_card";
import { errorText } from "../../error_text";

export function PersonPage() {
  const pubkey = openPerson.value;
  return pubkey ? <PersonSheet key={pubkey} pubkey={pubkey} /> : null;
}

function PersonSheet({ pubkey }: { pubkey: string }) {
  const [busy, setBusy] = useState(false);
  const self = appState().pubkey === pubkey;
  const followed = isFollowed(pubkey);
  const row = profile(pubkey);
  const status = statusOf(pubkey)?.text ?? "";
  const close = () => (openPerson.value = null);
  // The person's notes come with the page and go with it.
  useEffect(() => {
    feedCalls.openPerson(pubkey);
    return () => feedCalls.closePerson();
  }, [pubkey]);
  const state = appState();
  const notes = state.viewingPubkey === pubkey ? (state.personNotes ?? []) : [];
  const run = async (work: () => Promise<unknown>) => {
    setBusy(true);
    try {
      await work();
    } catch (error) {
      showToast(errorText(error), "error");
    } finally {
      setBusy(false);
    }
  };
  return (
    <Sheet title={t("person.title", { name: displayName(pubkey) })} onClose={close}>
      <div class="person-page" id="person-page" data-pubkey={pubkey}>
        <div class="person-cover" style={{ "--cover-hue": String(coverHue(pubkey)) }} aria-hidden="true" />
        <div class="person-head">
          <PersonAvatar pubkey={pubkey} size={88} />
          <h3 class="person-title">
            <PersonName pubkey={pubkey} />
          </h3>
          {status && <p class="person-status">{status}</p>}
        </div>
        <div class="person-actions">
          {self ? (
            <Button id="person-edit" icon="pen" onClick={() => (profileEditor.value = true)}>
              {t("person.edit")}
            </Button>
          ) : (
            <>
              <Button
                id="person-write"
                icon="messages"
                kind="secondary"
                onClick={() => {
                  dmPeer.value = pubkey;
                  close();
                  void useApp.setTab("messages");
                }}
              >
                {t("person.write")}
              </Button>
              {followed ? (
                <p class="person-followed" id="person-followed">
                  {t("person.followed")}
                </p>
              ) : (
                <Button id="person-follow" busy={busy} onClick={() => void run(() => people.follow(pubkey))}>
                  {t("person.follow")}
                </Button>
              )}
            </>
          )}
        </div>
        {row?.about && <p class="person-about" dir="auto">{row.about}</p>}
        <section class="person-posts" aria-labelledby="person-posts-title">
          <h4 id="person-posts-title">
            {t("person.posts")} <span class="count">{notes.length}</span>
          </h4>
          {notes.length === 0 ? (
            <p class="muted">{t("person.noPosts")}</p>
          ) : (
            <div class="person-notes" id="person-notes">
              {notes.map((item) => (
                <NoteCard key={item.id} item={item} place="person" />
              ))}
            </div>
          )}
        </section>
        {!self && (
          <details class="person-menu" id="person-menu">
            <summary>{t("person.menu")}</summary>
            <div class="person-menu-items">
              {followed && (
                <button
                  type="button"
                  class="link-btn"
                  id="person-unfollow"
                  disabled={busy}
                  onClick={() => void run(() => people.unfollow(pubkey))}
                >
                  {t("person.unfollow")}
                </button>
              )}
              <button
                type="button"
                class="link-btn danger"
                id="person-mute"
                onClick={() => {
                  close();
                  void people.mutePerson(pubkey).catch(() => null);
                }}
              >
                {t("person.mute")}
              </button>
            </div>
          </details>
        )}
      </div>
    </Sheet>
  );
}
