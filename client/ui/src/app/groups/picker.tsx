// Picking people: a search that also takes a pasted key or npub (put first), then the follows and
// the people one writes to, each with their picture and name.
import type { JSX } from "preact";
import { useId, useMemo, useState } from "preact/hooks";
import { t } from "../../i18n";
import { Icon } from "../../kit/icons";
import { BotBadge, PersonAvatar } from "../../kit/person";
import { appState } from "../../stores/app";
import { chatState } from "../../stores/chat";
import { follows } from "../../stores/people";
import { keyFromText } from "../messages/keys";
import { personName, shortNpub } from "../messages/names";
import { candidates } from "./logic";

export interface PickerProps {
  // Who is already in (never offered) and how many may be offered.
  exclude: readonly string[];
  limit: number;
  // Several people (check boxes) or one at a time (a button per person).
  picked?: readonly string[];
  onToggle?: (pubkey: string) => void;
  onPick?: (pubkey: string) => void;
  pickLabel?: string;
  id?: string;
}

export function PeoplePicker(props: PickerProps): JSX.Element {
  const [search, setSearch] = useState("");
  const searchId = useId();
  const typedKey = useMemo(() => keyFromText(search), [search]);
  const self = appState().pubkey;
  const list = candidates({
    self,
    follows: follows.value,
    threads: chatState().threads,
    exclude: props.exclude,
    search,
    typedKey,
    nameOf: personName,
    limit: props.limit,
  });
  const picked = new Set(props.picked ?? []);
  return (
    <div class="picker" id={props.id}>
      <div class="picker-search">
        <label class="sr-only" for={searchId}>
          {t("group.search.placeholder")}
        </label>
        <Icon name="search" size={18} class="picker-search-icon" />
        <input
          id={searchId}
          class="input"
          type="search"
          value={search}
          placeholder={t("group.search.placeholder")}
          autoComplete="off"
          spellcheck={false}
          onInput={(event) => setSearch((event.currentTarget as HTMLInputElement).value)}
        />
      </div>
      {list.length === 0 ? (
        <p class="picker-empty">{t("group.empty")}</p>
      ) : (
        <ul class="picker-list">
          {list.map((pubkey) => {
            const name = personName(pubkey);
            return (
              <li key={pubkey}>
                {props.onToggle ? (
                  <label class={`picker-row ${picked.has(pubkey) ? "is-on" : ""}`} data-key={pubkey}>
                    <input type="checkbox" checked={picked.has(pubkey)} onChange={() => props.onToggle!(pubkey)} />
                    <PersonAvatar pubkey={pubkey} size={36} />
                    <span class="picker-text">
                      <span class="picker-name">
                        <bdi>{name}</bdi>
                        <BotBadge pubkey={pubkey} />
                      </span>
                      <span class="picker-key">{shortNpub(pubkey)}</span>
                    </span>
                    <span class="picker-check" aria-hidden="true">
                      <Icon name="check" size={16} />
                    </span>
                  </label>
                ) : (
                  <div class="picker-row" data-key={pubkey}>
                    <PersonAvatar pubkey={pubkey} size={36} />
                    <span class="picker-text">
                      <span class="picker-name">
                        <bdi>{name}</bdi>
                        <BotBadge pubkey={pubkey} />
                      </span>
                      <span class="picker-key">{shortNpub(pubkey)}</span>
                    </span>
                    <button type="button" class="btn btn-secondary btn-small" aria-label={`${props.pickLabel ?? ""} ${name}`} onClick={() => props.onPick?.(pubkey)}>
                      {props.pickLabel}
                    </button>
                  </div>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
