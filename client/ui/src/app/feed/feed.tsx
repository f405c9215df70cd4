// The feed tab: the header (orders, search, tuner), the composer row, "Tes proches", and the
// notes, with the "Tu es à jour" line in the chronological order. Leaving the feed moves the
// seen marker.
import { useEffect, useRef, useState } from "preact/hooks";
import { t } from "../../i18n";
import { Button } from "../../kit/button";
import { Icon } from "../../kit/icons";
import { PersonAvatar } from "../../kit/person";
import { appState } from "../../stores/app";
import { mutes } from "../../stores/people";
import { CloseRow } from "../people/close_row";
import { feedCalls } from "../../stores/feed";
import { showComposer } from "./open";
import { SearchBox, SortTabs, Tuner } from "./header";
import { caughtUpIndex, headerScroll, type HeaderScroll } from "./logic";
import { NoteCard } from "./note_card";

function ComposerRow() {
  const me = appState().pubkey;
  return (
    <div class="composer-row">
      {me && <PersonAvatar pubkey={me} size={42} />}
      <button type="button" class="composer-pill" id="composer-pill" onClick={showComposer}>
        {t("feed.prompt")}
      </button>
    </div>
  );
}

function EmptyFeed() {
  return (
    <section class="empty feed-empty" id="view-feed">
      <span class="empty-icon">
        <Icon name="spark" size={34} />
      </span>
      <h2>{t("feed.empty.title")}</h2>
      <p>{t("feed.empty.body")}</p>
      <Button id="feed-first" icon="pen" onClick={showComposer}>
        {t("feed.publish")}
      </Button>
    </section>
  );
}

function CaughtUp() {
  return (
    <div class="caught-up" id="caught-up" role="separator" aria-label={t("feed.caughtUp")}>
      <span class="caught-up-line" aria-hidden="true" />
      <span class="caught-up-text">
        <strong>{t("feed.caughtUp")}</strong>
        <span>{t("feed.caughtUpSub")}</span>
      </span>
      <span class="caught-up-line" aria-hidden="true" />
    </div>
  );
}

function Notes() {
  const state = appState();
  // Someone hidden goes at once, before the core's next list.
  const hidden = mutes.value;
  const notes = (state.notes ?? []).filter((item) => !hidden.includes(item.pubkey));
  if (notes.length === 0) return <EmptyFeed />;
  const line = caughtUpIndex(notes, state.seenAt ?? 0, state.sort ?? "chrono");
  return (
    <div class="feed-list" id="feed-list">
      {notes.map((item, index) => (
        <>
          {index === line && <CaughtUp />}
          <NoteCard key={item.id} item={item} place="feed" />
        </>
      ))}
    </div>
  );
}

export function FeedView() {
  const [tuning, setTuning] = useState(false);
  const [searching, setSearching] = useState(false);
  const [scroll, setScroll] = useState<HeaderScroll>({ hidden: false, lastY: 0 });
  const top = useRef<HTMLDivElement>(null);
  const edge = appState().sort === "edge";
  const pinned = searching || (tuning && edge);
  const pinnedRef = useRef(pinned);
  pinnedRef.current = pinned;

  useEffect(() => {
    const list = top.current?.closest<HTMLElement>(".view");
    if (!list) return;
    const onScroll = () => setScroll((before) => headerScroll(before, list.scrollTop, pinnedRef.current));
    list.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      list.removeEventListener("scroll", onScroll);
      feedCalls.markSeen();
    };
  }, []);

  const closeSearch = () => {
    setSearching(false);
    feedCalls.setSearch("");
  };
  return (
    <div class="feed">
      <div class={`feed-top ${scroll.hidden && !pinned ? "is-hidden" : ""} ${scroll.lastY > 8 ? "is-stuck" : ""}`} ref={top} id="feed-header">
        <div class="feed-bar">
          <SortTabs />
          <div class="feed-bar-end">
            {edge && (
              <button
                type="button"
                class={`feed-tune-btn ${tuning ? "is-on" : ""}`}
                id="feed-tune"
                aria-expanded={tuning ? "true" : "false"}
                aria-controls="feed-tuner"
                onClick={() => setTuning(!tuning)}
              >
                <Icon name="tune" size={18} />
                <span>{t("feed.tuneLabel")}</span>
              </button>
            )}
            <button
              type="button"
              class={`icon-btn ${searching ? "is-on" : ""}`}
              id="feed-search-toggle"
              aria-label={searching ? t("feed.searchClose") : t("feed.searchOpen")}
              title={searching ? t("feed.searchClose") : t("feed.searchOpen")}
              aria-expanded={searching ? "true" : "false"}
              onClick={() => (searching ? closeSearch() : setSearching(true))}
            >
              <Icon name="search" size={20} />
            </button>
          </div>
        </div>
        {edge && tuning && <Tuner />}
        {searching && <SearchBox onClose={closeSearch} />}
      </div>
      <ComposerRow />
      <CloseRow />
      <Notes />
    </div>
  );
}
