// A person wherever one shows: the picture (or the identicon drawn by the core), the name with
// the bot badge.
import type { JSX } from "preact";
import { useState } from "preact/hooks";
import { t } from "../i18n";
import { displayName, identiconUrl, isBot, profile, showablePicture } from "../stores/people";
import { Avatar } from "./parts";

// The chosen picture; after a load failure the identicon at twice the size; after that too, a
// drawn stand-in.
export function PersonAvatar(props: { pubkey: string; size?: number; ring?: boolean; label?: string }): JSX.Element {
  const size = props.size ?? 36;
  const picture = showablePicture(profile(props.pubkey)?.picture);
  const [failed, setFailed] = useState(0);
  const source = picture && failed === 0 ? picture : identiconUrl(props.pubkey, picture ? size * 2 : size);
  if (!source || failed >= (picture ? 2 : 1)) return <Avatar seed={props.pubkey} size={size} label={props.label} />;
  return (
    <img
      class={`avatar person-avatar ${props.ring ? "has-ring" : ""}`}
      src={source}
      width={size}
      height={size}
      alt={props.label ?? ""}
      aria-hidden={props.label ? undefined : "true"}
      referrerpolicy="no-referrer"
      onError={() => setFailed(failed + 1)}
    />
  );
}

export function BotBadge({ pubkey }: { pubkey: string }): JSX.Element | null {
  if (!isBot(pubkey)) return null;
  return (
    <span class="bot-badge" title={t("chat.bot")} role="img" aria-label={t("chat.bot")}>
      🤖
    </span>
  );
}

export function PersonName(props: { pubkey: string; class?: string }): JSX.Element {
  return (
    <span class={`person-name ${props.class ?? ""}`}>
      <bdi>{displayName(props.pubkey)}</bdi>
      <BotBadge pubkey={props.pubkey} />
    </span>
  );
}
