// The settings hub: the category list, and the chosen category beside it (wide windows) or
// in its place with a back button (narrow ones).
import type { JSX } from "preact";
import { t } from "../../i18n";
import { Icon } from "../../kit/icons";
import { Row } from "../../kit/parts";
import { isWebLink, openLink } from "../../open_link";
import { settingsCategory, splitSettings } from "../../stores/ui";
import { CATEGORIES } from "./categories";
import { DiscreetPanel } from "./discreet_panel";
import { HiddenPeople } from "./hidden_people";
import { LookPanel } from "./look_panel";
import { NetworkPanel } from "./network_panel";
import { SecurityPanel } from "./security_panel";
import { supportOpen } from "./support_sheet";

// Privacy: the hidden people, then discreet mode.
function PrivacySections() {
  return (
    <>
      <HiddenPeople />
      <DiscreetPanel />
    </>
  );
}

const SECTIONS: Record<string, () => JSX.Element | null> = {
  look: LookPanel,
  privacy: PrivacySections,
  security: SecurityPanel,
  network: NetworkPanel,
};

// A category without any section yet would open an empty page: it is not offered.
export const SHOWN_CATEGORIES = CATEGORIES.filter((category) => category.id in SECTIONS);

function shownCategory(id: string | null): string | null {
  return id && id in SECTIONS ? id : null;
}

function CategoryList({ current }: { current: string | null }) {
  return (
    <nav class="hub-list" aria-label={t("set.categories")}>
      {SHOWN_CATEGORIES.map((category) => (
        <Row
          id={`cat-${category.id}`}
          icon={category.icon}
          tint={category.tint}
          title={t(`set.${category.id}`)}
          sub={t(`set.${category.id}.sub`)}
          current={current === category.id}
          onClick={() => (settingsCategory.value = category.id)}
        />
      ))}
      <a
        class="hub-footer"
        href={t("set.footer.href")}
        target="_blank"
        rel="noopener noreferrer"
        onClick={(event) => {
          // An outside web link goes to the default browser on the desktop; the program's own
          // page is not in every build, so its words show here instead.
          event.preventDefault();
          const href = t("set.footer.href");
          if (isWebLink(href)) void openLink(href);
          else supportOpen.value = true;
        }}
      >
        {t("set.footer")}
      </a>
    </nav>
  );
}

function CategoryPage({ id, withBack }: { id: string; withBack: boolean }) {
  const Section = SECTIONS[id];
  return (
    <section class="hub-page" aria-labelledby="category-title" data-category={id}>
      {withBack && (
        <button type="button" class="link-btn" id="settings-back" onClick={() => (settingsCategory.value = null)}>
          <Icon name="back" size={18} class="flip-rtl" />
          {t("set.back")}
        </button>
      )}
      <h2 class="page-title" id="category-title">
        {t(`set.${id}`)}
      </h2>
      {Section && <Section />}
    </section>
  );
}

export function SettingsHub() {
  const chosen = shownCategory(settingsCategory.value);
  if (splitSettings.value) {
    const shown = chosen ?? "look";
    return (
      <div class="hub is-split" id="view-settings">
        <CategoryList current={shown} />
        <CategoryPage id={shown} withBack={false} />
      </div>
    );
  }
  return (
    <div class="hub" id="view-settings">
      {chosen ? <CategoryPage id={chosen} withBack /> : <CategoryList current={null} />}
    </div>
  );
}
