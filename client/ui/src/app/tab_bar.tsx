// The tab bar of narrow windows; "groups" is the raised round button in the middle.
import { t } from "../i18n";
import { Icon } from "../kit/icons";
import { Badge } from "../kit/parts";
import { appState, useApp } from "../stores/app";
import { TAB_INFO, tabBadge } from "./tabs";

export function TabBar() {
  const tab = appState().tab;
  return (
    <nav class="tab-bar" aria-label={t("frame.nav")} id="tab-bar">
      {TAB_INFO.map((info) => (
        <button
          type="button"
          class={`tab-btn ${info.id === "groups" ? "is-raised" : ""} ${tab === info.id ? "is-current" : ""}`}
          aria-current={tab === info.id ? "page" : undefined}
          data-tab={info.id}
          onClick={() => void useApp.setTab(info.id)}
        >
          <span class="tab-icon">
            <Icon name={info.icon} size={info.id === "groups" ? 26 : 22} />
            {(info.id === "messages" || info.id === "groups") && <Badge count={tabBadge(info.id)} label={t("chat.unread", { n: tabBadge(info.id) })} />}
          </span>
          <span class="tab-label">{t(info.label)}</span>
        </button>
      ))}
    </nav>
  );
}
