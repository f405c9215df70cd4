// The navigation rail of wide windows: logo, tabs, network pill, fold button and drag edge.
import { useRef } from "preact/hooks";
import { t } from "../i18n";
import { Icon, Logo } from "../kit/icons";
import { Badge } from "../kit/parts";
import { appState, useApp } from "../stores/app";
import { openRelays } from "../stores/relays";
import { noteComposer, openCategory, railCompact, setRailCompact } from "../stores/ui";
import { ghostOn } from "../stores/ghost";
import { TAB_INFO, tabBadge } from "./tabs";

export const DRAG_FOLD = 28;

// What a drag of the edge by `dx` pixels does to the rail: fold, unfold, or nothing.
export function dragResult(dx: number, compact: boolean): boolean {
  if (dx <= -DRAG_FOLD) return true;
  if (dx >= DRAG_FOLD) return false;
  return compact;
}

export function Wordmark() {
  return (
    <span class="brand">
      <Logo size={34} />
      <span class="wordmark">VESTREL</span>
      {ghostOn.value && (
        <span class="ghost-badge" role="img" aria-label={t("frame.ghost")} title={t("frame.ghost")}>
          👻
        </span>
      )}
    </span>
  );
}

function NetworkPill() {
  const open = openRelays.value;
  return (
    <button
      type="button"
      class={`net-pill ${open > 0 ? "is-live" : "is-off"}`}
      id="net-pill"
      onClick={() => openCategory("network")}
    >
      <span class="live-dot" aria-hidden="true" />
      <span class="net-text">
        <strong>{open > 0 ? t("frame.net.on") : t("frame.net.off")}</strong>
        <span>
          {open > 0 ? `${open}${t("frame.net.relays")}${t("frame.net.carry")}` : t("frame.net.offHint")}
        </span>
      </span>
    </button>
  );
}

export function Rail() {
  const tab = appState().tab;
  const compact = railCompact.value;
  const drag = useRef<{ x: number } | null>(null);
  return (
    <nav class={`rail ${compact ? "is-compact" : ""}`} aria-label={t("frame.nav")} id="rail">
      <button type="button" class="rail-brand" onClick={() => void useApp.setTab("feed")} aria-label={`Vestrel — ${t("tab.feed")}`}>
        <Wordmark />
      </button>
      <ul class="rail-tabs">
        {TAB_INFO.map((info) => (
          <li>
            <button
              type="button"
              class={`rail-tab ${tab === info.id ? "is-current" : ""}`}
              aria-current={tab === info.id ? "page" : undefined}
              title={compact ? t(info.title) : undefined}
              data-tab={info.id}
              onClick={() => void useApp.setTab(info.id)}
            >
              <Icon name={info.icon} />
              <span class="rail-label">{t(info.label)}</span>
              <Badge count={tabBadge(info.id)} label={t("chat.unread", { n: tabBadge(info.id) })} />
            </button>
          </li>
        ))}
      </ul>
      <button type="button" class="btn btn-primary rail-publish" id="rail-publish" title={compact ? t("frame.publish") : undefined} onClick={() => (noteComposer.value = true)}>
        <Icon name="pen" size={18} />
        <span class="rail-publish-label">{t("frame.publish")}</span>
      </button>
      <div class="rail-foot">
        <NetworkPill />
        <button
          type="button"
          class="rail-fold"
          id="rail-fold"
          aria-label={compact ? t("frame.rail.unfold") : t("frame.rail.fold")}
          title={compact ? t("frame.rail.unfold") : t("frame.rail.fold")}
          aria-expanded={compact ? "false" : "true"}
          onClick={() => setRailCompact(!compact)}
        >
          <Icon name={compact ? "unfold" : "fold"} size={18} class="flip-rtl" />
        </button>
      </div>
      <div
        class="rail-edge"
        role="separator"
        aria-orientation="vertical"
        aria-label={t("frame.rail.drag")}
        title={t("frame.rail.drag")}
        onPointerDown={(event) => {
          drag.current = { x: event.clientX };
          (event.currentTarget as HTMLElement).setPointerCapture?.(event.pointerId);
        }}
        onPointerUp={(event) => {
          if (!drag.current) return;
          const dx = event.clientX - drag.current.x;
          drag.current = null;
          const folded = dragResult(document.documentElement.dir === "rtl" ? -dx : dx, compact);
          if (folded !== compact) setRailCompact(folded);
        }}
      />
    </nav>
  );
}
