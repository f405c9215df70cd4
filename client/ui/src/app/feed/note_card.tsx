// A note as the feed, the person page and the thread show it: who wrote it and when, how close
// they are, the text with its links, the media addresses, the reposted notes, and the actions.
import { signal } from "@preact/signals";
import type { JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { t } from "../../i18n";
import { Button } from "../../kit/button";
import { Icon } from "../../kit/icons";
import { Link, LinkedText } from "../../kit/links";
import { Dialog } from "../../kit/overlay";
import { PersonAvatar, PersonName } from "../../kit/person";
import { relativeTime } from "../../kit/relative_time";
import { registerOverlay } from "../../nav/overlays";
import type { FeedItem } from "../../operations";
import { appState } from "../../stores/app";
import { displayName, isFollowed, people } from "../../stores/people";
import { openPerson } from "../../stores/ui";
import { feedCalls } from "../../stores/feed";
import { showThread } from "./open";
import { actionTarget, ghostOf, mediaAddresses, noteBody } from "./logic";

// A clock for the relative times, a tick a minute while cards are shown.
const minute = signal(Date.now());
let cardsShown = 0;
let ticking: ReturnType<typeof setInterval> | undefined;
function useMinuteClock(): number {
  useEffect(() => {
    if (cardsShown++ === 0) ticking = setInterval(() => (minute.value = Date.now()), 30_000);
    return () => {
      if (--cardsShown === 0) clearInterval(ticking);
    };
  }, []);
  return minute.value;
}

export const FOLLOWED_SHOWN_MS = 1400;

// Where a card is: a reply or an embedded card gets no follow pill, nor does the person's own page.
export type CardPlace = "feed" | "person" | "root" | "reply";

function showPerson(pubkey: string) {
  openPerson.value = pubkey;
}

function FollowPill({ pubkey }: { pubkey: string }) {
  const [justFollowed, setJustFollowed] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  if (!justFollowed && (isFollowed(pubkey) || appState().pubkey === pubkey)) return null;
  return (
    <button
      type="button"
      class={`follow-pill ${justFollowed ? "is-done" : ""}`}
      data-pubkey={pubkey}
      disabled={justFollowed}
      aria-label={justFollowed ? t("note.followed") : `${t("note.follow")} ${displayName(pubkey)}`}
      onClick={() => {
        setJustFollowed(true);
        timer.current = setTimeout(() => setJustFollowed(false), FOLLOWED_SHOWN_MS);
        void people.follow(pubkey).catch(() => setJustFollowed(false));
      }}
    >
      {justFollowed ? t("note.followed") : t("note.follow")}
    </button>
  );
}

function TrustLabel({ item }: { item: FeedItem }) {
  const key = item.trust === 2 ? "note.fof" : item.trust === 3 && item.network ? "note.near" : "";
  return key ? <span class="note-trust">{t(key)}</span> : null;
}

function Author({ item, now, place, embedded }: { item: FeedItem; now: number; place: CardPlace; embedded?: boolean }) {
  const time = relativeTime(item.created_at, now);
  return (
    <div class="note-head">
      {/* The name is the way there for the keyboard; the picture is a larger target for a pointer. */}
      <span class="note-avatar" aria-hidden="true" onClick={() => showPerson(item.pubkey)}>
        <PersonAvatar pubkey={item.pubkey} size={embedded ? 30 : 42} />
      </span>
      <div class="note-who">
        <button type="button" class="note-author" onClick={() => showPerson(item.pubkey)}>
          <PersonName pubkey={item.pubkey} class="note-name" />
        </button>
        <span class="note-meta">
          <button
            type="button"
            class="note-time"
            title={new Date(item.created_at * 1000).toLocaleString()}
            aria-label={`${time} · ${t("note.open")}`}
            onClick={() => showThread(item.kind === 6 && item.original ? item.original.id : item.id, "read")}
          >
            <bdi>{time}</bdi>
          </button>
          {item.kind === 6 && <span class="note-shared">{`·\u00a0${t("note.shared")}`}</span>}
          {!embedded && <TrustLabel item={item} />}
        </span>
      </div>
      {!embedded && place === "feed" && <FollowPill pubkey={item.pubkey} />}
    </div>
  );
}

// Notes placed after the page opened arrived live: their picture plays the reveal once.
const OPENED_AT_S = Math.floor(Date.now() / 1000);

export function arrivedLive(item: Pick<FeedItem, "placed_at" | "created_at">, openedAtS = OPENED_AT_S): boolean {
  return (item.placed_at ?? item.created_at) > openedAtS;
}

function Media({ item }: { item: FeedItem }) {
  const ghost = ghostOf(item.tags);
  const addresses = mediaAddresses(item.content, item.tags);
  if (!ghost && addresses.length === 0) return null;
  return (
    <div class="note-media">
      {ghost && <img class="note-ghost" src={ghost} alt="" aria-hidden="true" data-reveal={arrivedLive(item) ? "" : undefined} />}
      {addresses.length > 0 && (
        <ul class="note-media-links">
          {addresses.map((address) => (
            <li>
              <Link href={address} text={address} />
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function Body({ item }: { item: FeedItem }) {
  const text = noteBody(item.content, item.tags);
  return (
    <>
      {text && (
        // The keyboard opens the thread from the time; a click anywhere on the text does too.
        <div class="note-body" dir="auto" onClick={() => showThread(item.id, "read")}>
          <LinkedText text={text} />
        </div>
      )}
      <Media item={item} />
    </>
  );
}

// A reposted note, or the root of a reposted reply, inside the card that shares it.
function EmbeddedCard({ item, now }: { item: FeedItem; now: number }) {
  return (
    <article class="note-embedded" data-note={item.id}>
      <Author item={item} now={now} place="reply" embedded />
      <Body item={item} />
    </article>
  );
}

function RepostBody({ item, now }: { item: FeedItem; now: number }) {
  if (item.originalDeleted) return <p class="note-gone">{t("note.removed")}</p>;
  if (!item.original) return <p class="note-gone">{t("note.arriving")}</p>;
  return (
    <div class="note-reposted">
      {item.quoted && <EmbeddedCard item={item.quoted} now={now} />}
      <EmbeddedCard item={item.original} now={now} />
    </div>
  );
}

function MoreMenu({ item, onDelete }: { item: FeedItem; onDelete: () => void }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const self = appState().pubkey;
  const mine = item.pubkey === self;
  useEffect(() => {
    if (!open) return;
    const unregister = registerOverlay(() => setOpen(false));
    const outside = (event: MouseEvent) => {
      if (!box.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("click", outside, true);
    box.current?.querySelector<HTMLElement>(".note-menu button")?.focus();
    return () => {
      unregister();
      document.removeEventListener("click", outside, true);
    };
  }, [open]);
  const pick = (work: () => void) => () => {
    setOpen(false);
    work();
  };
  return (
    <div class="note-more" ref={box}>
      <button
        type="button"
        class="note-action note-more-btn"
        aria-label={t("note.more")}
        title={t("note.more")}
        aria-expanded={open ? "true" : "false"}
        onClick={() => setOpen(!open)}
      >
        <Icon name="more" size={20} />
      </button>
      {open && (
        <div class="note-menu">
          {mine ? (
            <button type="button" class="note-menu-item is-danger" data-action="delete" onClick={pick(onDelete)}>
              <Icon name="trash" size={16} />
              {t("note.delete")}
            </button>
          ) : (
            <>
              {isFollowed(item.pubkey) && (
                <button
                  type="button"
                  class="note-menu-item"
                  data-action="unfollow"
                  onClick={pick(() => void people.unfollow(item.pubkey).catch(() => null))}
                >
                  {t("note.unfollow")}
                </button>
              )}
              <button
                type="button"
                class="note-menu-item is-danger"
                data-action="mute"
                onClick={pick(() => void people.mutePerson(item.pubkey).catch(() => null))}
              >
                <Icon name="block" size={16} />
                {t("note.mute")}
              </button>
            </>
          )}
        </div>
      )}
    </div>
  );
}

function Count({ n }: { n: number }) {
  return n > 0 ? <span class="note-count">{n}</span> : null;
}

function Actions({ item, target, place, onReply }: { item: FeedItem; target: FeedItem | null; place: CardPlace; onReply?: () => void }) {
  const [asking, setAsking] = useState(false);
  return (
    <div class="note-actions" role="group" aria-label={t("note.actions")}>
      {target && (
        <>
          <button
            type="button"
            class={`note-action note-like ${target.liked ? "is-on" : ""}`}
            aria-pressed={target.liked ? "true" : "false"}
            onClick={() => feedCalls.react(target.id, target.pubkey)}
          >
            <Icon name="heart" size={18} />
            <span>{t("note.like")}</span>
            <Count n={target.likes} />
          </button>
          <button
            type="button"
            class="note-action note-reply"
            onClick={() => (onReply ? onReply() : showThread(target.id, "reply"))}
          >
            <Icon name="messages" size={18} />
            <span>{t("note.reply")}</span>
            <Count n={target.replies} />
          </button>
          <button type="button" class="note-action note-repost" onClick={() => feedCalls.repost(target.id, target.pubkey)}>
            <Icon name="repost" size={18} />
            <span>{t("note.repost")}</span>
          </button>
        </>
      )}
      <MoreMenu item={item} onDelete={() => setAsking(true)} />
      {asking && (
        <Dialog title={t("note.dropAsk")} onClose={() => setAsking(false)}>
          <Button kind="secondary" onClick={() => setAsking(false)}>
            {t("note.cancel")}
          </Button>
          <Button
            kind="danger"
            id="note-delete-confirm"
            onClick={() => {
              setAsking(false);
              feedCalls.deleteNote(item.id);
            }}
          >
            {t("note.delete")}
          </Button>
        </Dialog>
      )}
    </div>
  );
}

export function NoteCard(props: { item: FeedItem; place: CardPlace; onReply?: () => void }): JSX.Element {
  const { item, place } = props;
  const now = useMinuteClock();
  const target = actionTarget(item);
  return (
    <article
      class={`note-card note-at-${place} ${item.kind === 6 ? "is-repost" : ""}`}
      data-note={item.id}
      data-kind={item.kind}
      aria-label={displayName(item.pubkey)}
    >
      <Author item={item} now={now} place={place} />
      {item.kind === 6 ? <RepostBody item={item} now={now} /> : <Body item={item} />}
      <Actions item={item} target={target} place={place} onReply={props.onReply} />
    </article>
  );
}
