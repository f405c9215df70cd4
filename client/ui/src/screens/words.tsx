// The twelve words of an account, numbered, for writing down.
import { t } from "../i18n";

export function Words({ phrase, title, id }: { phrase: string; title: string; id?: string }) {
  const words = phrase.trim().split(/\s+/);
  return (
    <section class="words" aria-label={title} id={id}>
      <h4 class="words-title">{title}</h4>
      <ol class="words-grid" lang="fr">
        {words.map((word) => (
          <li>
            <span class="word">{word}</span>
          </li>
        ))}
      </ol>
    </section>
  );
}

export function BothPhrases({ main, backup }: { main: string; backup: string | null }) {
  return (
    <div class="phrases">
      <Words phrase={main} title={t("words.main")} id="words-main" />
      {backup && <Words phrase={backup} title={t("words.backup")} id="words-backup" />}
    </div>
  );
}
