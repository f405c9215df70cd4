// The feed's header: the two orders, the search toggle and, in the ranked order, the tuner with
// the four weights; the search field and its hits.
import type { JSX } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { t } from "../../i18n";
import { PersonAvatar } from "../../kit/person";
import type { FeedWeights, SearchHit } from "../../operations";
import { appState } from "../../stores/app";
import { openPerson } from "../../stores/ui";
import { feedCalls } from "../../stores/feed";
import { showThread } from "./open";

export const DEFAULT_WEIGHTS: FeedWeights = { recentBoost: 1, debateDamp: 1, mediaBoost: 1, hidePolitics: false };

const SLIDERS: readonly { field: "recentBoost" | "debateDamp" | "mediaBoost"; label: string; min: number }[] = [
  { field: "recentBoost", label: "feed.news", min: 0.4 },
  { field: "debateDamp", label: "feed.debates", min: 0.3 },
  { field: "mediaBoost", label: "feed.photos", min: 0.3 },
];

export function SortTabs() {
  const sort = appState().sort ?? "chrono";
  const options = [
    { mode: "edge", label: "feed.forYou" },
    { mode: "chrono", label: "feed.recent" },
  ] as const;
  return (
    <div class="feed-sort" role="group" aria-label={t("feed.order")}>
      {options.map((option) => (
        <button
          type="button"
          class={`feed-sort-tab ${sort === option.mode ? "is-on" : ""}`}
          data-mode={option.mode}
          aria-pressed={sort === option.mode ? "true" : "false"}
          onClick={() => sort !== option.mode && feedCalls.setSort(option.mode)}
        >
          {t(option.label)}
        </button>
      ))}
    </div>
  );
}

export function Tuner() {
  const weights = { ...DEFAULT_WEIGHTS, ...(appState().weights ?? {}) };
  return (
    <section class="feed-tuner" id="feed-tuner" aria-labelledby="feed-tuner-title">
      <p id="feed-tuner-title" class="feed-tuner-lead">
        {t("feed.tune")}
      </p>
      {SLIDERS.map((slider) => {
        const id = `tune-${slider.field}`;
        return (
          <div class="tune-row">
            <label for={id}>{t(slider.label)}</label>
            <input
              id={id}
              type="range"
              min={slider.min}
              max={2}
              step={0.1}
              value={weights[slider.field]}
              onChange={(event) => feedCalls.setWeights({ [slider.field]: Number((event.currentTarget as HTMLInputElement).value) })}
            />
            <output for={id} class="tune-value">
              {`×${weights[slider.field].toFixed(1)}`}
            </output>
          </div>
        );
      })}
      <label class="tune-check">
        <input
          type="checkbox"
          id="tune-hidePolitics"
          checked={weights.hidePolitics}
          onChange={(event) => feedCalls.setWeights({ hidePolitics: (event.currentTarget as HTMLInputElement).checked })}
        />
        <span>{t("feed.lessPolitics")}</span>
      </label>
    </section>
  );
}

function Hit({ hit }: { hit: SearchHit }) {
  const open = () => (hit.type === "profile" ? (openPerson.value = hit.pubkey) : showThread(hit.id, "read"));
  return (
    <li>
      <button type="button" class={`feed-hit hit-${hit.type}`} onClick={open}>
        <PersonAvatar pubkey={hit.pubkey} size={32} />
        <span class="feed-hit-text">
          <bdi class="feed-hit-title">{hit.title}</bdi>
          {hit.snippet && (
            <span class="feed-hit-snippet" dir="auto">
              {hit.snippet}
            </span>
          )}
        </span>
      </button>
    </li>
  );
}

export function SearchBox({ onClose }: { onClose: () => void }): JSX.Element {
  const field = useRef<HTMLInputElement>(null);
  const state = appState();
  const text = state.search ?? "";
  const hits = state.hits ?? [];
  useEffect(() => field.current?.focus(), []);
  return (
    <section class="feed-search" id="feed-search" role="search">
      <div class="feed-search-row">
        <input
          ref={field}
          class="input"
          type="search"
          id="feed-search-input"
          aria-label={t("feed.searchPh")}
          placeholder={t("feed.searchPh")}
          value={text}
          autoComplete="off"
          onInput={(event) => feedCalls.setSearch((event.currentTarget as HTMLInputElement).value)}
          onKeyDown={(event) => {
            if (event.key === "Escape") {
              event.preventDefault();
              event.stopPropagation();
              onClose();
            }
          }}
        />
      </div>
      {hits.length > 0 && (
        <ul class="feed-hits" id="feed-hits" aria-label={t("feed.hits")}>
          {hits.map((hit) => (
            <Hit hit={hit} />
          ))}
        </ul>
      )}
    </section>
  );
}
