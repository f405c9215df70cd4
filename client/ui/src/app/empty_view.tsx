import { t } from "../i18n";
import { Icon, type IconName } from "../kit/icons";

// A tab whose content has not arrived yet: its own catalogue texts for the empty state.
export function EmptyView({ icon, title, body, id }: { icon: IconName; title: string; body: string; id: string }) {
  return (
    <section class="empty" id={id}>
      <span class="empty-icon">
        <Icon name={icon} size={34} />
      </span>
      <h2>{t(title)}</h2>
      <p>{t(body)}</p>
    </section>
  );
}
